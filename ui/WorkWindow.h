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
#include "transfer/Job.h"
#include "ui/GridModel.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QSize>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// What to tell of a failure: its message (transfer::shown), for a line of a notice.
std::string reasonOf(const std::exception_ptr& failure);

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

    // The window's operation: it starts and returns, the window going on with its own event
    // loop; finished() tells when the operation's outcome was shown.
    virtual void BitBtn7Click() = 0;
    void BitBtn5Click();
    void Timer1Timer();

    // A running operation ignores Esc and the title bar's close; "Cancelar" is the way out.
    void reject() override;
    // Closed, the window stays until the program ends, but its rows are given back.
    void done(int result) override;

  signals:
    // An operation the window's button started has ended and its outcome was shown.
    void finished();

  protected:
    WorkWindow(app::Session& session, QWidget* parent, const WorkFrame& frame);
    ~WorkWindow() override;

    // While alive: the action and close buttons and the name box are disabled and the
    // progress shown; on leaving, however it is left, all is as before and the banner hidden,
    // and the status bar says what the grid holds.
    class Run {
      public:
        explicit Run(WorkWindow& window);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        // Shows the banner; it is painted as the window's loop turns.
        void showBanner();

      private:
        WorkWindow& window_;
    };

    // Begins a run (see Run), for as long as the operation takes; present() ends it.
    void beginRun();
    void showBanner();
    // Waits `wait` with the window alive, then calls `next`; "Cancelar" meanwhile ends the run
    // with the notice `cancelled` and nothing done.
    void pauseThen(std::chrono::milliseconds wait, std::function<void()> next, std::string cancelled);
    // Starts `work` on a job of its own (transfer/Job.h) and returns: each report shows in the
    // status bar, the rows go to the grid, "Cancelar" stops the job. Once the job ended, `ended`
    // is called with its failure (null when none) and presents the outcome. A job that cannot
    // even start is presented as its failure.
    void startJob(transfer::Stage first, transfer::Job::Work work, std::string cancelText,
                  std::function<void(std::exception_ptr failure)> ended);
    // The grid after a reload that failed: its rows are no longer the table's as it stands, so
    // it says it is incomplete, and rows an earlier read left are dropped.
    void markGridFailed();
    // Ends the run and shows the outcome: `failure` rethrown inside guarded(), else `notice`;
    // `more` is a line of its own under either. Then finished().
    void present(std::exception_ptr failure, const std::string& notice, const std::string& more = {});

    // Runs an event handler's body: a missing table or a cancel is told in a notice, any other
    // failure goes to the application's error handler; `more`, when given, is a line of its
    // own under what is shown.
    void guarded(const std::function<void()>& body, const std::string& more = {});

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Each column as wide as its title and its widest value so far, up to kWidestColumn.
    void fitColumns();
    void setBanner(const QString& text);

    app::Session& session_;
    QWidget* nameBox_ = nullptr;
    QLabel* bannerLabel_;

  private:
    class GridRows;

    void showGrid();
    void showReport(transfer::Stage stage, std::uint64_t rows);
    void cancelPressed();
    void deliverJob();

    QString bannerDefault_;
    QLabel* clockTime_;
    QLabel* clockDate_;
    QLabel* rowsDone_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    bool running_ = false;
    std::optional<transfer::Stage> stage_;
    QTimer* pause_;
    std::function<void()> afterPause_;
    std::string pauseCancelled_;
    std::optional<Run> run_;
    std::unique_ptr<GridRows> gridRows_;
    std::exception_ptr gridFailure_;  // the grid could not take the job's rows
    std::function<void(std::exception_ptr)> jobEnded_;
    // Last, so it goes first: the job's thread is joined before anything it reports to goes.
    std::unique_ptr<transfer::Job> job_;
};

}  // namespace ui
