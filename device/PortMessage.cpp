/*
 * Words a failed port opening as one translated line, the port's name followed by the reason. The
 * overload taking a number looks up the name and the last error for the other one, which asks
 * DeviceGroup, outside Windows, which group a refused user should join.
 */
#include "device/PortMessage.h"

#include <QCoreApplication>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#endif

namespace {
// The context must equal the one in QT_TRANSLATE_NOOP, which only marks the text for extraction;
// the lookup happens here.
QString Tr(const char *text) {
  return QCoreApplication::translate("PortMessage", text);
}
} // namespace

std::string DeviceGroup(const std::string &path) {
#ifdef _WIN32
  (void)path;
  return {};
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return {};
  const group *g = ::getgrgid(st.st_gid);
  // A group ID without an entry gives null. The name is copied because a later getgrgid call may
  // overwrite the result.
  return g && g->gr_name ? std::string(g->gr_name) : std::string();
#endif
}

QString PortErrorLine(const std::string &port, TPortError error) {
  QString reason;
  switch (error) {
  case TPortError::None:
  case TPortError::Other:
    reason = Tr(QT_TRANSLATE_NOOP("PortMessage", "開けません"));
    break;
  case TPortError::NoSuchDevice:
    reason =
        Tr(QT_TRANSLATE_NOOP("PortMessage", "デバイスがありません (外れているか、名前が違います)"));
    break;
  case TPortError::Busy:
    reason = Tr(QT_TRANSLATE_NOOP("PortMessage", "他のプログラムが使用中です"));
    break;
  case TPortError::NotATerminal:
    reason = Tr(QT_TRANSLATE_NOOP("PortMessage", "シリアルポートではありません"));
    break;
  case TPortError::PermissionDenied: {
#ifdef _WIN32
    reason = Tr(QT_TRANSLATE_NOOP("PortMessage", "アクセスが拒否されました"));
#else
    // The device's group (usually dialout) is who may open it; a new
    // membership counts from the next login.
    std::string group = DeviceGroup(port);
    // Without this the advice could be to join the root group, or a group with no name.
    if (group.empty() || group == "root")
      group = "dialout";
    reason =
        Tr(QT_TRANSLATE_NOOP("PortMessage", "アクセスが拒否されました。%1 グループに加わってから "
                                            "(sudo usermod -aG %1 $USER) ログインし直してください"))
            .arg(QString::fromStdString(group));
#endif
    break;
  }
  }
  return QString::fromStdString(port) + QStringLiteral(": ") + reason;
}

QString PortErrorLine(int32_t port) {
  return PortErrorLine(PortName(port), LastOpenError(port));
}
