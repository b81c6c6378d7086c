// API.ini and the pair's settings file: the settings are read at start and at the top of
// every engine pass; section SAVE holds the run state of the current cycle.
#pragma once

#include <string>

// Path of the pair's settings file: SETTINGS/<QUOTE>_<BASE>_<EXCHANGE>_<DIRECTION>.ini
std::string SettingsFileName();

// The first load at start-up: refuses (returns false after printing a line that names
// the file and the key) when the settings file, its SETTINGS section or any of its
// values is missing or does not parse.
bool LoadSettingsAtStart();
// The load of every pass: reads every key on its own; a bad value prints the error line
// and keeps that key's previous value.
void LoadSettings();
// The load between repeats of a failed read (the repeat wait's hook, set at start):
// API.ini and the user's sections, so a rotated key, a fixed host or a STOP takes effect
// inside a pass. Section SAVE is left alone: inside a pass the run state in memory can be
// newer than the file.
void LoadSettingsBetweenRepeats();
// With the RSI filters on, CB_TIME_FRAME must be a candle interval the exchange's client
// reads (`reads_interval`; nullptr reads any): otherwise the start is refused with
// std::runtime_error naming the file and key, instead of a run that never signals.
void RequireReadableRsiInterval(bool (*reads_interval)(const std::string& interval));
// One line when API.ini can be read by the group or by others (naming its mode): the keys
// in it trade the account. Nothing else happens; set-ups with such a file still start.
void WarnIfKeyFileReadable();
// Writes section SAVE (all fifteen keys) in one atomic replacement of the file. A value
// that is not finite prints the error line and keeps that key's previous text.
void Save();
