#pragma once
// Names for files saved into the downloads folder.

#include <string>
#include <string_view>

namespace sorvani {

// `path` itself when nothing exists there, else the first free numbered form:
// report.pdf, report-1.pdf, report-2.pdf ... A name that already ends in
// "-NUMBER" counts on from that number (report-2023.pdf -> report-2024.pdf).
// It only looks; it reserves nothing.
std::string check_file_or_append(std::string path);

// The next numbered form of `path`, without looking at the disk.
std::string next_numbered_path(std::string_view path);

// The name a download wished to be called `filename` gets in the downloads
// folder: the whole name with every path separator ("/" or "\\") turned into
// "_", as browsers do, so that "Report 2026/12/18.pdf" stays recognisable as
// "Report 2026_12_18.pdf" and no name leads out of the folder; without leading
// dots, which would hide the file; never empty, without NUL bytes, and short
// enough to keep numbered forms within the file-system limit of 255 bytes.
std::string download_file_name(std::string_view filename);

}  // namespace sorvani
