<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Plain English: only the texts with plural forms. The start-up falls back
     on it for every locale that has no translation of its own, so that counts
     read "19 supported audio files found" rather than "file(s)". -->
<TS version="2.1" language="en" sourcelanguage="en_US">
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
</context>
</TS>
