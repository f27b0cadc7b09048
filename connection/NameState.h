#pragma once

/// What a server has under a path. Servers follow links, and some replace what is in their way, so
/// a connection finds this out before it acts.
enum class NameState {
    Unknown,  ///< The question failed.
    Stranded, ///< What should be its parent is missing, or is not a real folder.
    Free,
    File,
    Folder,
    Special, ///< A link, a pipe, a device and the like.
};
