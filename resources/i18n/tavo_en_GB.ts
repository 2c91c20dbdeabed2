<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="en_US">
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
        <source>About Malleo Audio Processor</source>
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
        <source>Pitch preview: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More efficient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Higher quality</source>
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
        <source>Unable to open audio file "%1": This file is protected by DRM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open audio file "%1": %2</source>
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
        <source>&lt;b&gt;Processing and saving file&lt;/b&gt;&lt;p&gt;Saving the new audio file as&lt;br&gt;"%1"&lt;/p&gt;</source>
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
        <source>Could not save file "%1": %2</source>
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
        <source>Note: Also found %n DRM protected file(s)</source>
        <translation>
            <numerusform>Note: Also found %n DRM protected file</numerusform>
            <numerusform>Note: Also found %n DRM protected files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>&lt;b&gt;Output files exist&lt;/b&gt;&lt;br&gt;&lt;br&gt;%n of the output file(s) already exist(s) in the output folder.&lt;br&gt;Replace them, or keep them and give the new files numbered names?</source>
        <translation>
            <numerusform>&lt;b&gt;Output file exists&lt;/b&gt;&lt;br&gt;&lt;br&gt;%n output file already exists in the output folder.&lt;br&gt;Replace it, or keep it and give the new file a numbered name?</numerusform>
            <numerusform>&lt;b&gt;Output files exist&lt;/b&gt;&lt;br&gt;&lt;br&gt;%n of the output files already exist in the output folder.&lt;br&gt;Replace them, or keep them and give the new files numbered names?</numerusform>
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
    <message numerus="yes">
        <source>&lt;qt&gt;%n file(s) processed</source>
        <translation>
            <numerusform>&lt;qt&gt;%n file processed</numerusform>
            <numerusform>&lt;qt&gt;%n files processed</numerusform>
        </translation>
    </message>
</context>
</TS>
