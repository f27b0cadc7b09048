#pragma once

/// How long a test waits for something that must happen: long enough for a very busy machine.
inline constexpr int patienceMs = 60000;
