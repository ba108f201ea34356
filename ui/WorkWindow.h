#pragma once
// ui/: the main window (Menu.h) and the two work windows (GeraArq.h, pegaArq.h) over this frame,
// handed the session at creation; they call transfer/ and show what it reports, and touch
// neither SQL nor the file format. The names the windows' design gives (TFgeraArqtxt,
// BitBtn7Click, CliGrid, ...) live here and only here.
//
// The frame both work windows share: tool panel, grid over the window's table view, status
// bar with the clock, the work banner and, while an operation runs, a progress bar with the
// rows done and a "Cancelar" button. The parts are laid out, not placed: the grid grows with the
// window, the status bar stays at its bottom, and the window opens at its designed size (or the
// size it had when last closed) inside the screen's free area, never smaller than the tool
// panel needs. The look is the system's own whatever the desktop's theme (Look.h).

#include "app/Session.h"
#include "text/messages.h"
#include "transfer/Job.h"
#include "ui/DataGrid.h"
#include "ui/GridModel.h"
#include "ui/Look.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace ui {

// What one work window is made of beyond the common frame.
struct WorkFrame {
    QString caption;
    QSize outer;          // the designed size, frame included: the default size
    QSize action, close;  // the buttons' designed sizes
    QString actionText, bannerText;
    QIcon actionPicture;
    QString place;  // the key its size and place are remembered under
};

// What to tell of a failure: its message (transfer::shown), for a line of a notice.
std::string reasonOf(const std::exception_ptr& failure);
// A count as the windows show it: with the host's thousands separators; and in its sentence.
QString shownNumber(std::uint64_t n);
QString shownCount(const msg::Count& count, std::uint64_t n);

// A line for each table of a set, for a box: all of them while they are few, else the first
// ones and a line saying the whole list is under the details (`detail`), so the box stays
// within the screen.
struct TableLines {
    std::string shown, detail;
};
inline constexpr std::size_t kTablesShown = 12;
TableLines tableLines(const std::vector<std::string>& lines);

// True when `failure` is a name that is no table of the database (nothing was read or changed).
bool noSuchTable(const std::exception_ptr& failure);

class WorkWindow : public QDialog {
    Q_OBJECT
  public:
    // The widest a column is fitted to: a long text column must not push the others out of
    // sight (its values show whole in a tooltip).
    static constexpr int kWidestColumn = 300;

    // The components, public as a form's published parts.
    QFrame* Panel1;
    QPushButton* BitBtn7;
    QPushButton* BitBtn5;
    DataGrid* DBGrid1;
    QStatusBar* StatusBar1;
    QFrame* Panel2;
    QTimer* Timer1;
    // The table view: transfer::loadView plays the query and provider, this model the client
    // table the grid shows.
    GridModel* CliGrid;

    // Esc asks before it drops a grid that took at least this long to fill.
    std::chrono::milliseconds askBeforeDropping{std::chrono::seconds(5)};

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

    // While an operation runs the window stays, and says how to close it; "Cancelar" is the way
    // out.
    void reject() override;
    // Closed, the window stays until the program ends, but its rows are given back; its size
    // and place are remembered for the next one.
    void done(int result) override;

  signals:
    // An operation the window's button started has ended and its outcome was shown.
    void finished();

  protected:
    WorkWindow(app::Session& session, QWidget* parent, const WorkFrame& frame);
    ~WorkWindow() override;

    // While alive: the action and close buttons, the name box and the window's other action are
    // disabled, the titles do not order the rows, and the progress is shown; on leaving, however
    // it is left, all is as before and the banner hidden, the focus back where it was, and the
    // status bar says what the grid holds.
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

    // Begins a run (see Run), for as long as the operation takes; present() or endRun() ends it.
    void beginRun();
    void endRun();
    void showBanner();
    // The totals of the stages the next job goes through, where they are known beforehand: the
    // progress bar then says how far each got ("481.000 de 1.000.000 (48%)"). `keptRows`, for a
    // job that changes the table and reads it again: the rows the table holds before, which the
    // reload reads when the change did not commit (cancelled, or failed before it was saved).
    void expectTotals(std::map<transfer::Stage, std::uint64_t> totals,
                      std::optional<std::uint64_t> keptRows = std::nullopt) {
        totals_ = std::move(totals);
        keptRows_ = keptRows;
    }
    // Starts `work` on a job of its own (transfer/Job.h) and returns: each report shows in the
    // status bar and the banner, the rows go to the grid, "Cancelar" stops the job and says
    // `cancelling` until the job has stopped. Once the job ended, `ended` is called with its
    // failure (null when none) and presents the outcome. A job that cannot even start is
    // presented as its failure.
    void startJob(transfer::Stage first, transfer::Job::Work work, std::string cancelText,
                  std::string cancelling, std::function<void(std::exception_ptr failure)> ended);
    // The last job read rows into the grid (it holds another table's, or a newer read, now).
    bool gridRefilled() const;
    // The grid after a reload that failed: its rows are no longer the table's as it stands, so
    // it says it is incomplete, and rows an earlier read left are dropped.
    void markGridFailed();
    // Ends the run and shows the outcome: `failure` rethrown inside guarded(), else `notice`
    // (with `detail` under the notice's details); `more` is a line of its own under either.
    // Then finished().
    void present(std::exception_ptr failure, const std::string& notice,
                 const std::string& more = {}, const std::string& detail = {});

    // Runs an event handler's body: a cancel is told in a notice, any failure goes to the
    // application's error handler; `more`, when given, is a line of its own under what is shown.
    void guarded(const std::function<void()>& body, const std::string& more = {});

    // What the banner says in a stage, and what the status bar's count counts.
    virtual QString bannerFor(transfer::Stage stage) const;
    virtual QString countFor(transfer::Stage stage, std::uint64_t rows) const;

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Each column as wide as its title and its widest value so far (up to kWidestColumn),
    // measured in the grid's own font and style; while rows stream a column only grows.
    void fitColumns();
    void setBanner(const QString& text);
    // Watches `w` for the keys and the focus frame.
    void watch(QWidget* w);

    app::Session& session_;
    QWidget* nameBox_ = nullptr;
    // A second button of the window's own that starts work: disabled during a run as the others.
    QWidget* otherAction_ = nullptr;
    QLabel* bannerLabel_;
    // What the work said of itself while it runs (a check's warning), beside every banner of
    // the run and in the banner's tooltip.
    QString runNotice_;
    // The tool panel's row: the action button, room, the close button; a window puts its label
    // and name box first.
    QHBoxLayout* tools_;

  private:
    class GridRows;

    void showGrid();
    void placeBanner();
    void showReport(transfer::Stage stage, std::uint64_t rows);
    void showProgress(std::optional<std::uint64_t> rows, std::optional<std::uint64_t> total);
    void cancelPressed();
    void deliverJob();

    QString bannerDefault_;
    QString place_;
    QLabel* clockTime_;
    QLabel* clockDate_;
    QLabel* rowsDone_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    bool running_ = false;
    bool cancelling_ = false;
    bool freshColumns_ = false;  // the grid's columns came anew: the next fit may narrow them
    std::string cancellingText_;
    std::optional<transfer::Stage> stage_;
    std::map<transfer::Stage, std::uint64_t> totals_;
    std::optional<std::uint64_t> keptRows_;
    bool saving_ = false;  // the job reported its commit
    QElapsedTimer runClock_;
    std::chrono::milliseconds fillTime_{0};  // how long the grid's rows took to read
    QPointer<QWidget> focusBefore_;
    std::optional<Run> run_;
    std::unique_ptr<GridRows> gridRows_;
    std::exception_ptr gridFailure_;  // the grid could not take the job's rows
    std::function<void(std::exception_ptr)> jobEnded_;
    // Last, so it goes first: the job's thread is joined before anything it reports to goes.
    std::unique_ptr<transfer::Job> job_;
};

}  // namespace ui
