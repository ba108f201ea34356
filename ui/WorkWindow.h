#pragma once
// ui/: the main window (Menu.h) and the two work windows (GeraArq.h, pegaArq.h) over this frame,
// handed the session at creation; they call transfer/ and show what it reports, and touch
// neither SQL nor the file format. The names the windows' design gives (TFgeraArqtxt,
// BitBtn7Click, CliGrid, ...) live here and only here.
//
// The frame both work windows share: tool panel, grid over the window's table view, status
// bar with the clock, the work banner and, while an operation runs, a progress bar with the
// rows done and a "Cancelar" button.

#include "app/Session.h"
#include "transfer/Progress.h"
#include "ui/GridModel.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableView;
class QTimer;

namespace ui {

// Money green (the windows) and sky blue (the banner).
inline const QColor kMoneyGreen(192, 220, 192);
inline const QColor kSkyBlue(166, 202, 240);

// The designed face at a pixel size, then faces of about its width where it is missing, so
// labels fit where they were placed.
QFont designFont(int pixelSize);

// The designed geometry of one work window. The designed sizes are outer sizes of a window
// with a 4-pixel border and a 19-pixel caption; Qt sizes the client area, so the frame
// converts.
struct WorkFrame {
    QString caption;
    QSize outer;
    QRect action, close, grid, banner;
    QString actionText, bannerText;
    QIcon actionPicture;
};

class WorkWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr QSize kFrameAllowance{8, 27};
    // The widest a column is fitted to: a long text column must not push the others out of
    // sight.
    static constexpr int kWidestColumn = 300;

    // The components, public as a form's published parts.
    QFrame* Panel1;
    QPushButton* BitBtn7;
    QPushButton* BitBtn5;
    QTableView* DBGrid1;
    QStatusBar* StatusBar1;
    QFrame* Panel2;
    QTimer* Timer1;
    // The table view: transfer::loadView plays the query and provider, this model the client
    // table the grid shows.
    GridModel* CliGrid;

    bool running() const { return running_; }
    // The clock's panel 0 (time) or 1 (date).
    QString statusPanel(int index) const;
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* progressBar() const { return progress_; }
    // While a run goes on: what its count counts, and how far it got; after it: how many rows
    // the grid holds, and whether they are only part of the table.
    QString rowsDoneText() const;
    QString bannerText() const;
    // The stage the running operation reported last; none outside a run and before its first
    // report.
    std::optional<transfer::Stage> stage() const { return stage_; }

    // The operation's progress, turned into event processing: the stage's count in the status
    // bar, the rows read so far in the grid, "Cancelar" enabled only while the stage can still
    // keep everything as it was, and the banner saying so once the rows are being saved.
    transfer::Progress progress();

    // The window's operation.
    virtual void BitBtn7Click() = 0;
    void BitBtn5Click();
    void Timer1Timer();

    // A running operation ignores Esc and the title bar's close; "Cancelar" is the way out.
    void reject() override;
    // Closed, the window stays until the program ends, but its rows are given back.
    void done(int result) override;

  protected:
    WorkWindow(app::Session& session, QWidget* parent, const WorkFrame& frame);

    // While alive: the action and close buttons and the name box are disabled and the
    // progress shown; on leaving, however it is left, all is as before and the banner hidden,
    // and the status bar says what the grid holds.
    class Run {
      public:
        explicit Run(WorkWindow& window);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        // Shows the banner and lets it be painted.
        void showBanner();
        // Waits while the window stays alive; false when "Cancelar" was pressed meanwhile.
        bool pause(std::chrono::milliseconds wait);

      private:
        WorkWindow& window_;
    };

    // Runs an event handler's body: a missing table or a cancel is told in a notice, any other
    // failure goes to the application's error handler.
    void guarded(const std::function<void()>& body);

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Each column as wide as its title and its widest value so far, up to kWidestColumn.
    void fitColumns();
    void setBanner(const QString& text);

    app::Session& session_;
    QWidget* nameBox_ = nullptr;
    QLabel* bannerLabel_;

  private:
    void showGrid();

    QString bannerDefault_;
    QLabel* clockTime_;
    QLabel* clockDate_;
    QLabel* rowsDone_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    bool running_ = false;
    bool cancelRequested_ = false;
    std::optional<transfer::Stage> stage_;
};

}  // namespace ui
