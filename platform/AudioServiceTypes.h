#ifndef VORTEL_PLATFORM_AUDIOSERVICETYPES_H
#define VORTEL_PLATFORM_AUDIOSERVICETYPES_H

// Records, codes and constants shared by the audio-file service stand-ins
// (movie service and extended audio-file service). Plain data, any thread.

#include <cstdint>

namespace Vortel {
namespace Platform {

// Result of every service call: 0 on success. Failures are four-character
// codes, so that a status printed as "%1 (%2)" shows its letters.
typedef std::int32_t OSStatus;

constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) |
           (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) |
            std::uint32_t(std::uint8_t(code[3]));
}

constexpr OSStatus statusOf(const char (&code)[5])
{
    return OSStatus(fourCharCode(code));
}

enum : OSStatus {
    noError = 0,
    // Answer of the protection query for a media that has no such property.
    propertyNotSupported = -2195,
    // The file cannot be found or is not a regular file that we may read.
    fileNotReadable = statusOf("fnf?"),
    // No allowed container format recognises the file.
    unsupportedFileType = statusOf("typ?"),
    // A rate, channel count, sample format or codec the service cannot handle.
    unsupportedDataFormat = statusOf("fmt?"),
    // The stream has no decodable audio (no frames, no channels, rate 0).
    noUsableAudio = statusOf("aud?"),
    // The data of the stream is corrupt beyond recovery.
    invalidData = statusOf("dat?"),
    // The audio is encrypted: it cannot be decoded.
    protectedContent = statusOf("drm?"),
    // Reading from or writing to the file failed (a full disc included).
    ioFailure = statusOf("io ?"),
    // A handle used in the wrong state (not open, already finished).
    badState = statusOf("sta?"),
    // The service ran out of memory.
    outOfMemory = statusOf("mem?"),
    // Anything else the back end reports.
    unspecifiedError = statusOf("wht?")
};

// The most channels the services decode or convert (libswresample's limit).
// A stream with more still opens, so that its reader can name the count when
// it refuses it, but never decodes.
constexpr std::uint32_t largestChannelCount = 64;

// Format codes and flags of a stream description.
constexpr std::uint32_t formatLinearPCM = fourCharCode("lpcm");
constexpr std::uint32_t formatMPEG4AAC = fourCharCode("aac ");
constexpr std::uint32_t formatFlagIsFloat = 1;
constexpr std::uint32_t formatFlagIsPacked = 8;
constexpr std::uint32_t formatFlagIsNonInterleaved = 32;

// File type of an MPEG-4 audio file.
constexpr std::uint32_t fileTypeM4A = fourCharCode("m4af");

// A stream's sample format: 40 bytes, the layout the readers and writer use.
struct StreamDescription {
    double sampleRate;
    std::uint32_t formatID;
    std::uint32_t formatFlags;
    std::uint32_t bytesPerPacket;
    std::uint32_t framesPerPacket;
    std::uint32_t bytesPerFrame;
    std::uint32_t channelsPerFrame;
    std::uint32_t bitsPerChannel;
    std::uint32_t reserved;
};

// A list holding one buffer of interleaved samples.
struct BufferList {
    std::uint32_t numberBuffers;
    std::uint32_t numberChannels;
    std::uint32_t dataByteSize;
    float *data;
};

} // namespace Platform
} // namespace Vortel

#endif
