#pragma once

#include <string>

namespace orvo {

// The spelling a file is cached and opened under, so that spellings of one file share one entry:
// "." components and repeated separators are dropped, and a component followed by ".." is
// dropped with it only where that cannot change which file opens (on Windows, which resolves
// ".." by the spelling alone, always; elsewhere only after a real directory, as a link or a
// missing name resolves ".." differently). ".." never climbs past a root ("/", "C:/"), and a
// spelling that ends in a separator or "." keeps its final separator, as it names no file.
// Windows device and network paths (two leading separators) and drive-relative paths ("C:x")
// are kept as written.
std::string NormalisePath(const char* path);

}  // namespace orvo
