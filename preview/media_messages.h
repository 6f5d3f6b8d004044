#pragma once

namespace qrv::preview {

// Keeps the media libraries' own notes off stderr. As a sound loads, FFmpeg's
// decoders and demuxers print through av_log ("[mp3 @ 0x…] Estimating duration from
// bitrate…", "[mp3float @ 0x…] Header missing"), and Qt Multimedia's FFmpeg and
// PulseAudio code print uncategorised debug and warning lines through Qt's logging
// (">>>> listing codecs", "PulseAudioService: pa_context_connect() failed"), which no
// logging rule can tell from Qt's other notes. None of it says more than the preview's
// one log line, so a program calls this at its start, before anything plays, unless the
// user asked for them (-v): FFmpeg then prints only fatal errors, and of Qt's messages
// only the critical and fatal ones reach the message handler installed before.
void QuietMediaLibraries();

}  // namespace qrv::preview
