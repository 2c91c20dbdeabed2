<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="en_US">
<context>
    <name>TAVO::Application</name>
    <message>
        <source>Malleo Audio Processor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open audio device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open audio device for playback.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TAVO::BatchDialog</name>
    <message numerus="yes">
        <source>%n cent(s)</source>
        <translation>
            <numerusform>%n cent</numerusform>
            <numerusform>%n cents</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n octave(s)</source>
        <translation>
            <numerusform>%n octave</numerusform>
            <numerusform>%n octaves</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n semitone(s)</source>
        <translation>
            <numerusform>%n semitone</numerusform>
            <numerusform>%n semitones</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n supported audio file(s) found</source>
        <translation>
            <numerusform>%n supported audio file found</numerusform>
            <numerusform>%n supported audio files found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Reading the folder... %n supported audio file(s) found so far</source>
        <translation>
            <numerusform>Reading the folder... %n supported audio file found so far</numerusform>
            <numerusform>Reading the folder... %n supported audio files found so far</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n file(s) cannot be read; they will be listed as failed</source>
        <translation>
            <numerusform>Note: %n file cannot be read; it will be listed as failed</numerusform>
            <numerusform>Note: %n files cannot be read; they will be listed as failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: Also found %n DRM protected file(s)</source>
        <translation>
            <numerusform>Note: Also found %n DRM protected file</numerusform>
            <numerusform>Note: Also found %n DRM protected files</numerusform>
        </translation>
    </message>
    <message>
        <source>Malleo - Batch Processing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Process a folder of audio files&lt;/b&gt;&lt;br&gt;Every supported file in the input folder is processed with the settings below and saved into the output folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input folder: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output folder: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The output folder must not be the input folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output format: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WAV audio, 24-bit (.wav)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AAC audio in MPEG-4 (.m4a)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the folder that holds the files to process.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select folder of audio files to process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select folder to save processed files into</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output files exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Output files exist&lt;/b&gt;&lt;br&gt;&lt;br&gt;Files with the new files&apos; names already exist in the output folder (%1 of %2).&lt;br&gt;Replace them, or keep them and give the new files numbered names?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tempo: each file from its own source tempo to %1 bpm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed: unchanged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pitch: unchanged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pitch: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crispness: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Formants preserved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stereo focus: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed: %1% of the original (duration times %2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TAVO::BatchJob</name>
    <message>
        <source>The file is too large to be loaded into memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is protected by DRM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough memory</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TAVO::BatchProgressDialog</name>
    <message numerus="yes">
        <source>&lt;qt&gt;Processing %n audio file(s)...&lt;/qt&gt;</source>
        <translation>
            <numerusform>&lt;qt&gt;Processing %n audio file...&lt;/qt&gt;</numerusform>
            <numerusform>&lt;qt&gt;Processing %n audio files...&lt;/qt&gt;</numerusform>
        </translation>
    </message>
    <message>
        <source>Malleo - Batch Processing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;qt&gt;Cancelled. Processed: %1, failed: %2&lt;/qt&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;qt&gt;Finished. Processed: %1, failed: %2&lt;/qt&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TAVO::Interface</name>
    <message>
        <source>Malleo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 &amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save As...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rewind to start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tempo: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> from</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> to </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> bpm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tap Tempo: Click here in time with the tempo you want to set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock the target tempo
when changing source tempo
or loading a new file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duration: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> from </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> sec</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pitch change:   </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cents </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>semitones </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>octaves </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Formant preserving  </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0. Mushy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. Piano</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. Smooth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3. Multitimbral</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4. Two sources</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5. Standard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>6. Percussive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crispness: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stereo focus: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Center Focus</source>
        <translation>Centre Focus</translation>
    </message>
    <message>
        <source>Appearance: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Day</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Night</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Batch...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show lots more options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag output: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to create a file ready
to drag-and-drop out of this program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to prepare a file ready
to drag-and-drop out of this program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag file from here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>p</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select audio file to open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to open audio file &quot;%1&quot;: This file is protected by DRM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open audio file &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This program loads the whole audio file into memory.  This file is too large to be loaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set time scale ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Set time scale ratio&lt;/b&gt;&lt;p&gt;The length of the audio file will be multiplied by...&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set pitch shift</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Set pitch shift&lt;/b&gt;&lt;p&gt;The number of semitones by which pitches will be raised is...&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>15mb</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8vb</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8va</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>15ma</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (current)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (half)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (double)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (two-thirds)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (three/two)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (my estimate)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No file loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No audio file is loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select audio file to save into</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;File exists&lt;/b&gt;&lt;br&gt;&lt;br&gt;The file %1 already exists.&lt;br&gt;Do you want to replace it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Processing and saving file&lt;/b&gt;&lt;p&gt;Saving the new audio file as&lt;br&gt;&quot;%1&quot;&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating export file to drag-and-drop...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save file &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Malleo - Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About This Program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SPEED</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PITCH</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Newer version available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to cancel the export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only local files can be opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File partly read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only part of the audio file &quot;%1&quot; could be read: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
