// The association in the current user's classes (HKEY_CURRENT_USER\Software\Classes), which
// needs no administrator and overrides the machine's: a ProgID "<programId>.archive" that opens
// files with this program and shows its icon, the extension offering it in "Open with", and the
// extension's default naming it when no other program's ProgID is the default. The user's pick
// in Explorer (its UserChoice key) always wins over all of this, and is never touched.
#include "platform/file_type_registration.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <optional>
#include <utility>

#include "platform/win32/win32_util.h"

namespace tovask::platform {
namespace {

const std::wstring kClasses = LR"(Software\Classes\)";
const std::string kReportedClasses = R"(HKEY_CURRENT_USER\Software\Classes\)";

struct Value {
  DWORD type = REG_NONE;
  std::wstring text;  // REG_SZ and REG_EXPAND_SZ: without the closing NULs
  friend bool operator==(const Value&, const Value&) = default;
};

// The value name (nullptr: the key's default value) of key under root as it is stored;
// nullopt when it is missing or cannot be read.
std::optional<Value> ReadValue(HKEY root, const std::wstring& key, const wchar_t* name) {
  Value value;
  DWORD size = 0;
  const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
  if (::RegGetValueW(root, key.c_str(), name, flags, &value.type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.text.assign(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.text.size() * sizeof(wchar_t));
  if (::RegGetValueW(root, key.c_str(), name, flags, &value.type, value.text.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.text.resize(size / sizeof(wchar_t));
  while (!value.text.empty() && value.text.back() == L'\0') value.text.pop_back();
  return value;
}

// Sets the value under the user's classes unless it is so already.
void Place(const std::wstring& key, const wchar_t* name, const Value& wanted,
           RegistrationReport& report) {
  const std::wstring path = kClasses + key;
  if (ReadValue(HKEY_CURRENT_USER, path, name) == wanted) return;
  std::string shown = kReportedClasses + win32::Narrow(key);
  if (name != nullptr) shown += " [" + win32::Narrow(name) + "]";
  HKEY handle = nullptr;
  bool ok = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &handle, nullptr) == ERROR_SUCCESS;
  if (ok) {
    const DWORD bytes = wanted.type == REG_NONE
                            ? 0
                            : static_cast<DWORD>((wanted.text.size() + 1) * sizeof(wchar_t));
    ok = ::RegSetValueExW(handle, name, 0, wanted.type,
                          reinterpret_cast<const BYTE*>(wanted.text.c_str()),
                          bytes) == ERROR_SUCCESS;
    ::RegCloseKey(handle);
  }
  (ok ? report.written : report.failed).push_back(std::move(shown));
}

Value Text(std::wstring text) { return {REG_SZ, std::move(text)}; }

// The type's description for people: the first comment of its shared-mime-info package (the
// untranslated one); "" when there is none.
std::string TypeDescription(std::string_view typeInfo) {
  const std::string_view open = "<comment>";
  const std::size_t start = typeInfo.find(open);
  if (start == std::string_view::npos) return "";
  const std::size_t end = typeInfo.find("</comment>", start);
  if (end == std::string_view::npos) return "";
  return std::string(typeInfo.substr(start + open.size(), end - start - open.size()));
}

// A key of the classes the user sees: the user's own, then HKEY_CLASSES_ROOT (which on Windows
// merges the user's and the machine's; Wine shows only the machine's there).
std::optional<Value> ReadClassValue(const std::wstring& key, const wchar_t* name) {
  if (std::optional<Value> own = ReadValue(HKEY_CURRENT_USER, kClasses + key, name)) return own;
  return ReadValue(HKEY_CLASSES_ROOT, key, name);
}

bool ClassExists(const std::wstring& key) {
  for (const auto& [root, path] :
       {std::pair{HKEY_CURRENT_USER, kClasses + key}, std::pair{HKEY_CLASSES_ROOT, key}}) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS) {
      ::RegCloseKey(handle);
      return true;
    }
  }
  return false;
}

// The extension's default may name this program's ProgID when it names none, or a ProgID that
// no longer exists (a program removed without cleaning up). Machine-wide classes count too: a
// program installed for all users is someone's choice.
bool MayTakeDefault(const std::wstring& extension, const std::wstring& progId) {
  const std::optional<Value> current = ReadClassValue(extension, nullptr);
  return !current || current->text.empty() || current->text == progId ||
         !ClassExists(current->text);
}

}  // namespace

// The helper programs of the freedesktop registration have no counterpart here: Explorer is
// told of a change by SHChangeNotify.
RegistrationReport RegisterFileType(const FileTypeRegistration& registration, const RunHelper&) {
  RegistrationReport report;
  const std::wstring progId = win32::Widen(registration.programId + ".archive");
  const std::wstring extension = win32::Widen(registration.extension);
  const std::wstring program = win32::Widen(registration.programPath);
  if (progId.empty() || extension.empty() || program.empty()) return report;

  if (const std::string description = TypeDescription(registration.typeInfo);
      !description.empty()) {
    Place(progId, nullptr, Text(win32::Widen(description)), report);
  }
  Place(progId + LR"(\DefaultIcon)", nullptr, Text(program + L",0"), report);
  Place(progId + LR"(\shell\open\command)", nullptr, Text(L'"' + program + LR"(" "%1")"), report);
  // Listed under "Open with" whatever the default is.
  Place(extension + LR"(\OpenWithProgids)", progId.c_str(), Value{REG_NONE, L""}, report);
  if (MayTakeDefault(extension, progId)) {
    Place(extension, nullptr, Text(progId), report);
    Place(extension, L"Content Type", Text(win32::Widen(registration.typeName)), report);
  }
  if (!report.written.empty()) ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return report;
}

}  // namespace tovask::platform
