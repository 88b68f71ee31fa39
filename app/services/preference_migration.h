#pragma once

#include <qcoro/qcorotask.h>

namespace lumivo {

class PreferenceStore;

// Brings what an older version or a hand-edited file left in the store in line with what
// the program reads, before anything reads it (the break runtime's initialize):
//
// - a break counter kept only under its older alias key (`totalBreaks`, `skippedCount`,
//   `postponedCount`, as an older version wrote them) is copied to its main key, which the
//   runtime advances and the settings page's save takes as the truth; a main key that holds
//   a number is never touched. One diagnostic line names the counters copied;
// - a timer setting kept as a number (interval, break duration, postponement, consecutive
//   limit; main and alias keys) that is not one of the settings page's choices is set to its
//   nearest choice, so that no interval of 0 or less ever starts back-to-back breaks; one
//   diagnostic line names every value changed.
//
// Values already in line are not written.
QCoro::Task<> normalizeStoredPreferences(PreferenceStore& store);

} // namespace lumivo
