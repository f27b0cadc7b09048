#pragma once

#include "tests/support/Folder.h"

#include <QRandomGenerator>

/// Edits, deletes and renames among a few names, so that they meet again as files and as folders.
/// All files have one size, and lie within the time precision of each other.
void changeAtRandom(const Folder &folder, QRandomGenerator &random);

/// Copies made in one instant share a date. If one is renamed over another of its size, nothing
/// can tell that the file has changed.
void giveOwnDates(const Folder &folder);
