#pragma once
// The import window: loads a table text file, chosen in the file dialog or named in the box,
// into the table its name gives, and shows the table as it then stands. Before anything is
// replaced it shows what the load would do (the preview) and loads only when the operator
// confirms. Several files (or a folder's table files) load together as one set, in one
// transaction, after one preview of the whole set.

#include "transfer/Operations.h"
#include "ui/WorkWindow.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;

namespace ui {

// What the file dialog chose: files, or folders (for their table files), one or several; none
// when it was dismissed. A path converts to it, as one choice.
struct FileChoice {
    QStringList paths;
    FileChoice() = default;
    FileChoice(const QString& path) {  // NOLINT(google-explicit-constructor): a path is a choice
        if (!path.isEmpty()) paths << path;
    }
    FileChoice(QStringList several)
        : paths(std::move(several)) {}  // NOLINT(google-explicit-constructor)
};

class TFPegaArq : public WorkWindow {
    Q_OBJECT
  public:
    explicit TFPegaArq(app::Session& session, QWidget* parent = nullptr);

    QLabel* fileLabel;  // "Arquivo:", Alt+A takes the focus to the box
    QLineEdit* Edit1;   // shows and returns its text in upper case
    QLabel* Label1;     // the banner's text

    // The file dialog: returns the chosen files, none when dismissed. The platform's open-file
    // dialog with the table files' filter and all files beside it, where several files can be
    // chosen, unless replaced; it opens in the folder of the file chosen last (remembered from
    // run to run), the first time in the ZEV folder.
    std::function<FileChoice(QWidget* parent)> OpenDialog1;

    // Dialog, the name in Edit1, the preview, then, confirmed, the load and the reload of the
    // view. A folder chosen stands for its table files; more than one file is a set.
    void BitBtn7Click() override;
    // Enter in Edit1: the same for the file or folder the box names, in the folder of the file
    // chosen last (else the ZEV folder) unless it names its folder; letters of another case than
    // the box shows find it too; several names, each in quotes ("A.TXT" "B.TXT", as the box
    // shows a set), are a set. An empty box opens the dialog.
    void loadNamed();

    // The preview box's text for `preview`, the outcome of a preview of the file `fileName`.
    static QString previewText(const transfer::ImportResult& preview, const std::string& fileName);
    // The preview box's text for a set, and the per-table lines a long set shows under the
    // box's details (empty when every line is in the text).
    struct SetPreview {
        QString text, detail;
        bool warns = false;  // a table would be emptied or lose most of its rows
    };
    static SetPreview setPreviewText(const transfer::SetResult& preview);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QString bannerFor(transfer::Stage stage) const override;
    QString countFor(transfer::Stage stage, std::uint64_t rows) const override;

  private:
    // The chosen files and folders, the folders for their table files: one file is previewed
    // alone, several as a set; `boxText` is what the box then shows for a set.
    void previewChosen(const QStringList& paths, const QString& boxText);
    // One way for one file and for a set: the preview, the box, and, confirmed, the load; one
    // file is a set of one, with a single file's words.
    void preview(const std::vector<std::filesystem::path>& files, const QString& boxText);
    // The preview box: true when the operator chose to replace.
    bool confirm(const transfer::SetResult& preview,
                 const std::vector<std::filesystem::path>& files);
    void load(const std::vector<std::filesystem::path>& files, const transfer::SetResult& preview);
    // The notice of a load, and the per-table lines a long set shows under its details.
    struct Loaded {
        std::string notice, detail;
    };
    static Loaded loadedText(const transfer::SetResult& done, const transfer::SetResult& seen,
                             const std::vector<std::filesystem::path>& files);
    // The box names again the file the grid's rows came from.
    void nameGridFile();

    QString gridFile_;  // the box's text for the rows the grid holds
    bool previewing_ = false;
};

// The load the window's design runs from its button: the file into the table its name gives,
// then that table read again for the grid. On the job's thread.
transfer::LoadAndView percorreArquivoTexto(app::Session& session, const std::filesystem::path& file,
                                           transfer::JobContext& job);

// The import window created last.
extern TFPegaArq* FPegaArq;

}  // namespace ui
