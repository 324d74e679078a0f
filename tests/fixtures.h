/* Test fixtures made at test time with the engine. */
#pragma once

#include <string>

/* A folder of this test process for fixture files (made on first use). */
const std::string &fixture_dir(void);

/* The whole content of a file; throws when it cannot be read. */
std::string fixture_read_file(const std::string &path);
/* Replaces a file's content; throws when it cannot be written. */
void fixture_write_file(const std::string &path, const std::string &data);

/* Writes a PDF of the given number of pages, each width x height points, each
 * showing "Page N" in Helvetica; returns its path in the fixture folder. */
std::string fixture_pdf(const std::string &name, int pages, double width = 612, double height = 792);
