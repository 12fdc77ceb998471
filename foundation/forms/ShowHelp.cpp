/*
 * Maps a help context number to a page file through the text table in item 0 of a storage, then
 * opens that page at its anchor or tells the user why it could not in a message box that does not
 * wait. The documentation folder is the one that was set, else one found beside the program or in
 * its installed place; a mutex guards the set value. The help-topic table comes from the
 * "foundation" Qt resource, which is registered once.
 */
#include "foundation/forms/ShowHelp.h"

#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>
#include <filesystem>
#include <mutex>

#include "foundation/forms/qvStorage.h"
#include "platform/Paths.h"
#include "platform/ShellOpen.h"

// Q_INIT_RESOURCE registers the "foundation" resource; call_once keeps repeated or concurrent
// calls from registering it twice.
static void InitFoundationResources() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(foundation); });
}

namespace {

std::mutex g_mutex;
std::string g_documentation;

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

std::string HelpTopicFor(int HelpContext, TqvStorage& Storage) {
  TqvStoredItem* item = Storage.StoredItem(0);
  if (!item) return {};
  std::string text = item->Stream();
  // The table ends at its first NUL byte.
  auto nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  const std::string name = std::to_string(HelpContext);
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Lines end at \r or \n; the empty piece between a \r and its \n has no '=' and is skipped.
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    auto eq = line.find('=');
    // The whole name before '=' must equal the number: for 68, "68=x" matches, but "680=x" and
    // "6=x" do not.
    if (eq != std::string::npos && line.compare(0, eq, name) == 0) return line.substr(eq + 1);
    pos = end + 1;
  }
  return {};
}

THelpPage HelpPageFor(int HelpContext, TqvStorage& Storage, const std::string& ChmName) {
  const std::filesystem::path folder =
      std::filesystem::path(DocumentationFolder()) / std::filesystem::path(ChmName).stem();
  // Example: the topic "a.htm#top " trims to "a.htm#top", giving page "a.htm" and anchor "top",
  // and for "Vellx.chm" the path <documentation folder>/Vellx/a.htm.
  std::string topic = TrimRight(HelpTopicFor(HelpContext, Storage));
  std::string page = topic, anchor;
  auto hash = topic.find('#');
  if (hash != std::string::npos) {
    page = topic.substr(0, hash);
    anchor = topic.substr(hash + 1);
  }
  if (page.empty()) page = kHelpDefaultPage;
  return {(folder / page).string(), anchor};
}

std::string OpenHelpPage(const THelpPage& Page) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(Page.Path, ec)) return "Help page not found: " + Page.Path;
  if (!OpenDocument(Page.Path, Page.Anchor)) return "The help page could not be opened: " + Page.Path;
  return {};
}

bool ShowHelpTopic(int HelpContext, TqvStorage& Storage, const std::string& ChmName, QWidget* Parent) {
  const std::string problem = OpenHelpPage(HelpPageFor(HelpContext, Storage, ChmName));
  if (problem.empty()) return true;
  if (!Parent) Parent = QApplication::activeWindow();
  // The box does not wait: the window that asked for help stays usable.
  auto* box = new QMessageBox(QMessageBox::Warning, "Help", QString::fromStdString(problem), QMessageBox::Ok, Parent);
  box->setObjectName("HelpMessage");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
  return false;
}

void LoadHelpPointers(TqvStorage& Storage) {
  if (Storage.StoredItems.Count() > 0) return;
  InitFoundationResources();
  Storage.AddResource("HelpPointers", ":/help/vellicorIVformattedhelptags.txt");
}

std::string DocumentationFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_documentation.empty()) return g_documentation;
  return DocumentationFolderFor(ProgramFolder());
}

std::string DocumentationFolderFor(const std::string& ProgramDir) {
  // ProgramDir must already end with a separator, as "documentation/" is appended to it directly.
  const std::string beside = ProgramDir + "documentation/";
  std::error_code ec;
  if (std::filesystem::is_directory(beside, ec)) return beside;
  const std::string installed =
      (std::filesystem::path(ProgramDir) / HGSD_INSTALLED_DOCUMENTATION).lexically_normal().string();
  if (std::filesystem::is_directory(installed, ec)) return installed;
  // When neither folder exists, the one beside the program is returned, so a missing page is
  // reported under that folder.
  return beside;
}

void SetDocumentationFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_documentation = Folder;
}
