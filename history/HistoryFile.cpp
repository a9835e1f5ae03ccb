/*
 * Turns log files on disk into points and finds the daily files of a folder. ReadHistoryFile
 * checks what a path leads to, loads it through ReadFileBytes and hands the bytes to
 * ParseHistoryBytes, which appends points that refer back to their lines by offset. The date
 * context and the parse position stay in THistoryFile, so parsing can go on after more bytes are
 * appended. Names are UTF-8 strings, converted by HistoryPath at each file system call.
 */
#include "history/HistoryFile.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

std::filesystem::path HistoryPath(const std::string &name) {
  // The char8_t string makes the path read the bytes as UTF-8; a plain std::string would be taken
  // in the platform's native encoding.
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// 'from' must be the start of a line, and lines must come in file order, because short device
// lines take their date from file.Context as the lines above left it.
void ParseHistoryBytes(THistoryFile &file, uint32_t source, size_t from, bool final) {
  const std::string &bytes = file.Bytes;
  const size_t firstNew = file.Points.size();
  size_t pos = from;
  while (pos < bytes.size()) {
    size_t eol = bytes.find('\n', pos);
    size_t next = 0;
    if (eol == std::string::npos) {
      if (!final)
        break; // the rest of this line is still being written
      eol = bytes.size();
      next = eol;
    } else {
      next = eol + 1;
    }
    // For "ab\r\n" at 0, eol is 3, end is 2 and next is 4, so Length is 2.
    size_t end = eol;
    if (end > pos && bytes[end - 1] == '\r')
      --end;
    if (end > pos) { // blank lines are passed over, not counted
      const std::string_view line(bytes.data() + pos, end - pos);
      if (std::optional<THistoryPoint> p = ParseHistoryLine(line, file.Context)) {
        p->Source = source;
        p->Offset = static_cast<uint32_t>(pos);
        p->Length = static_cast<uint32_t>(end - pos);
        file.Points.push_back(*p);
      } else {
        ++file.Unreadable;
      }
    }
    pos = next;
  }
  // After an unfinished line pos still stands at its start, so the next call reads that line
  // whole.
  file.Consumed = pos;
  // Device records without counts: the spacing to the next record (or the
  // one before) is their length.
  std::vector<THistoryPoint> &pts = file.Points;
  // Records at 0, 600 and 1200 seconds get 10 minutes each, the last from the one before it. A
  // lone record, or one whose neighbours give no positive spacing, gets 1 minute. Points of
  // earlier calls are not revised, but the first new one may measure back to them.
  for (size_t i = firstNew; i < pts.size(); ++i) {
    if (pts[i].Minutes > 0)
      continue;
    double minutes = 0;
    if (i + 1 < pts.size() && pts[i + 1].Time > pts[i].Time)
      minutes = (pts[i + 1].Time - pts[i].Time) / 60.0;
    else if (i > 0 && pts[i].Time > pts[i - 1].Time)
      minutes = (pts[i].Time - pts[i - 1].Time) / 60.0;
    pts[i].Minutes = static_cast<float>(minutes > 0 ? minutes : 1.0);
  }
}

bool ReadFileBytes(const std::string &path, size_t from, std::string &out) {
  std::ifstream in(HistoryPath(path), std::ios::binary);
  if (!in)
    return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0)
    return false;
  // A file that has not grown, or has shrunk, gives no bytes and still succeeds; without this
  // check the subtraction below would wrap around.
  if (static_cast<size_t>(size) <= from) {
    out.clear();
    return true;
  }
  out.resize(static_cast<size_t>(size) - from);
  in.seekg(static_cast<std::streamoff>(from));
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  // Fewer bytes may arrive than the size promised, so the unread tail is cut off.
  out.resize(static_cast<size_t>(in.gcount()));
  return true;
}

THistoryFile ReadHistoryFile(const std::string &path, uint32_t source) {
  THistoryFile file;
  file.Path = path;
  auto fail = [&](THistoryFailure why) {
    file.Failed = true;
    file.Failure = why;
    return file;
  };
  // Looked at before it is opened: opening a FIFO would wait for a writer.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(HistoryPath(path), ec);
  if (ec) {
    if (ec == std::errc::too_many_symbolic_link_levels)
      return fail(THistoryFailure::LinkLoop);
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
      return fail(THistoryFailure::Missing);
    if (ec == std::errc::permission_denied)
      return fail(THistoryFailure::NoAccess);
    file.FailureDetail = ec.message();
    return fail(THistoryFailure::Other);
  }
  // A missing file may show as an error above or as this type; both end as Missing.
  if (status.type() == std::filesystem::file_type::not_found)
    return fail(THistoryFailure::Missing);
  if (status.type() == std::filesystem::file_type::directory)
    return fail(THistoryFailure::Folder);
  if (status.type() != std::filesystem::file_type::regular)
    return fail(THistoryFailure::NotAFile);
  // Offsets of lines are kept in 32 bits; a log file never comes near that.
  const auto size = std::filesystem::file_size(HistoryPath(path), ec);
  if (!ec && size > std::numeric_limits<uint32_t>::max())
    return fail(THistoryFailure::TooLarge);
  if (ec || !ReadFileBytes(path, 0, file.Bytes))
    return fail(THistoryFailure::NoAccess);
  // Only a capacity estimate: 6000 bytes reserve 101 points, and more still fit.
  file.Points.reserve(file.Bytes.size() / 60 + 1);
  ParseHistoryBytes(file, source, 0, true);
  return file;
}

bool IsDailyFileName(const std::string &name) {
  if (name.size() != 12)
    return false;
  // Only digits are checked, not the date: 20241399.csv passes.
  for (size_t i = 0; i < 8; ++i)
    if (name[i] < '0' || name[i] > '9')
      return false;
  std::string ext = name.substr(8);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return ext == ".csv";
}

std::vector<std::string> DailyFiles(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  const std::filesystem::path dir =
      folder.empty() ? std::filesystem::path(".") : HistoryPath(folder);
  // An error ends the loop without throwing: a folder that cannot be opened gives an empty list.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string u8 = it->path().filename().u8string();
    const std::string name(u8.begin(), u8.end());
    if (!IsDailyFileName(name))
      continue;
    const std::u8string full = it->path().u8string();
    names.emplace_back(full.begin(), full.end());
  }
  // Directory order is unspecified; with one folder prefix and fixed-width names, sorting by name
  // is sorting by date.
  std::sort(names.begin(), names.end());
  return names;
}

bool FolderExists(const std::string &folder) {
  std::error_code ec;
  return std::filesystem::is_directory(
      folder.empty() ? std::filesystem::path(".") : HistoryPath(folder), ec);
}

std::string NearestExistingFolder(const std::string &folder) {
  // Made absolute first, since a relative path would run out of parents before reaching the
  // folders above the current one.
  std::filesystem::path p =
      std::filesystem::absolute(folder.empty() ? std::filesystem::path(".") : HistoryPath(folder));
  for (;;) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      const std::u8string u8 = p.u8string();
      return std::string(u8.begin(), u8.end());
    }
    // The root is its own parent, so without this stop the climb would never end.
    if (!p.has_relative_path() || p.parent_path() == p)
      return std::string();
    p = p.parent_path();
  }
}
