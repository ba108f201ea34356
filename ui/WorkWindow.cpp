#include "ui/WorkWindow.h"

#include "platform/Platform.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Operations.h"
#include "ui/Boxes.h"
#include "ui/Clock.h"
#include "ui/Pictures.h"
#include "ui/Text.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ui {

namespace {

constexpr int kToolPanelHeight = 33;
constexpr int kStatusBarHeight = 19;
// The status bar lays its widgets out below a gap of its own; what is taller is cut off.
constexpr int kStatusBarGap = 3;
constexpr int kTimePanelWidth = 50;

void paintBackground(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QString counted(const msg::Count& count, std::uint64_t n) {
    return qs(n == 1 ? count.one : count.many).arg(QLocale::system().toString(qulonglong{n}));
}

QString stageText(transfer::Stage stage, std::uint64_t rows) {
    using transfer::Stage;
    switch (stage) {
        case Stage::Exporting: return counted(msg::kCountExporting, rows);
        case Stage::Checking: return counted(msg::kCountChecking, rows);
        case Stage::Waiting: return qs(msg::kWaiting);
        case Stage::Comparing: return counted(msg::kCountComparing, rows);
        // The deletion and the collection are single statements: nothing to count.
        case Stage::Deleting: return qs(msg::kDeleting);
        case Stage::Loading: return counted(msg::kCountLoading, rows);
        case Stage::Saving: return counted(msg::kCountSaving, rows);
        case Stage::Reloading: return counted(msg::kCountReloading, rows);
    }
    return {};
}

}  // namespace

std::string reasonOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return transfer::shown(e).message;
    } catch (...) {  // whatever it was, it is told
        return std::string(msg::kUnknownError);
    }
}

// The grid as the job's rows reach it, on the window's thread: it tells the window that rows came
// (to show them before the report after them is answered) and whether a read began in this job.
class WorkWindow::GridRows final : public transfer::RowSink {
  public:
    explicit GridRows(GridModel& grid) : grid_(grid) {}
    void reset(const std::vector<transfer::ViewColumn>& columns) override {
        grid_.reset(columns);
        began = arrived = true;
    }
    void addRow(std::span<const std::optional<std::string_view>> values) override {
        grid_.addRow(values);
        arrived = true;
    }
    void end() override {
        grid_.end();
        arrived = true;
    }

    bool began = false;    // the grid holds rows of this job's read
    bool arrived = false;  // rows came since the grid was last shown

  private:
    GridModel& grid_;
};

QFont designFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(pixelSize);
    return font;
}

WorkWindow::WorkWindow(app::Session& session, QWidget* parent, const WorkFrame& frame)
    : QDialog(parent), session_(session) {
    setWindowTitle(frame.caption);
    setFont(designFont(11));
    paintBackground(this, kMoneyGreen);
    resize(frame.outer - kFrameAllowance);
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::NoFrame);

    BitBtn7 = new QPushButton(frame.actionPicture, frame.actionText, Panel1);
    BitBtn7->setGeometry(frame.action);
    BitBtn7->setAutoDefault(false);
    BitBtn7->installEventFilter(this);
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });

    BitBtn5 = new QPushButton(closePicture(), qs(msg::kCloseButton), Panel1);
    BitBtn5->setGeometry(frame.close);
    BitBtn5->setAutoDefault(false);
    BitBtn5->setFocusPolicy(Qt::ClickFocus);
    BitBtn5->installEventFilter(this);
    connect(BitBtn5, &QPushButton::clicked, this, &WorkWindow::BitBtn5Click);

    CliGrid = new GridModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setGeometry(frame.grid);
    DBGrid1->setModel(CliGrid);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setDefaultSectionSize(18);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setDefaultSectionSize(100);
    CliGrid->setFont(DBGrid1->font());

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    clockTime_ = new QLabel(StatusBar1);
    clockTime_->setFixedWidth(kTimePanelWidth);
    clockDate_ = new QLabel(StatusBar1);
    StatusBar1->addWidget(clockTime_);
    StatusBar1->addWidget(clockDate_, 1);
    rowsDone_ = new QLabel(StatusBar1);
    progress_ = new QProgressBar(StatusBar1);
    progress_->setRange(0, 0);  // the row count is not known beforehand
    progress_->setTextVisible(false);
    progress_->setFixedSize(120, 12);
    cancel_ = new QPushButton(qs(msg::kCancelButton), StatusBar1);
    cancel_->setAutoDefault(false);
    cancel_->setFixedHeight(kStatusBarHeight - kStatusBarGap);
    cancel_->installEventFilter(this);
    connect(cancel_, &QPushButton::clicked, this, &WorkWindow::cancelPressed);
    StatusBar1->addPermanentWidget(rowsDone_);
    StatusBar1->addPermanentWidget(progress_);
    StatusBar1->addPermanentWidget(cancel_);
    rowsDone_->hide();
    progress_->hide();
    cancel_->hide();

    Panel2 = new QFrame(this);
    Panel2->setGeometry(frame.banner);
    paintBackground(Panel2, kSkyBlue);
    bannerLabel_ = new QLabel(frame.bannerText, Panel2);
    bannerLabel_->move(280, 3);
    bannerLabel_->adjustSize();
    bannerDefault_ = frame.bannerText;
    Panel2->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &WorkWindow::Timer1Timer);
    Timer1->start();

    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setTimerType(Qt::PreciseTimer);
    connect(pause_, &QTimer::timeout, this, [this] {
        const std::function<void()> next = std::exchange(afterPause_, {});
        try {
            next();
        } catch (...) {
            present(std::current_exception(), {});
        }
    });
}

WorkWindow::~WorkWindow() = default;

QString WorkWindow::statusPanel(int index) const {
    return (index == 0 ? clockTime_ : clockDate_)->text();
}

QString WorkWindow::rowsDoneText() const {
    return rowsDone_->isHidden() ? QString() : rowsDone_->text();
}

QString WorkWindow::bannerText() const {
    return bannerLabel_->text();
}

void WorkWindow::BitBtn5Click() {
    close();
}

void WorkWindow::Timer1Timer() {
    const ClockTexts texts = clockTexts(QDateTime::currentDateTime(), QLocale::system());
    clockTime_->setText(texts.time);
    clockDate_->setText(texts.date);
}

void WorkWindow::fitColumns() {
    QHeaderView* header = DBGrid1->horizontalHeader();
    for (int c = 0; c < CliGrid->columnCount(); ++c) {
        int width = header->sectionSizeHint(c);
        const int row = CliGrid->widestRow(c);
        if (row >= 0 && row < CliGrid->rowCount())
            width = std::max(width, DBGrid1->sizeHintForIndex(CliGrid->index(row, c)).width() +
                                        (DBGrid1->showGrid() ? 1 : 0));
        width = std::min(width, kWidestColumn);
        // While rows stream a column only grows, so the grid does not jitter under the user.
        if (running_ ? width > DBGrid1->columnWidth(c) : width != DBGrid1->columnWidth(c))
            DBGrid1->setColumnWidth(c, width);
    }
}

void WorkWindow::showGrid() {
    CliGrid->publish();
    fitColumns();
}

void WorkWindow::setBanner(const QString& text) {
    if (bannerLabel_->text() == text) return;
    bannerLabel_->setText(text);
    bannerLabel_->adjustSize();
}

void WorkWindow::reject() {
    if (!running_) QDialog::reject();
}

void WorkWindow::done(int result) {
    QDialog::done(result);
    CliGrid->release();
    platform::returnFreedMemory();
    rowsDone_->hide();
}

bool WorkWindow::eventFilter(QObject* watched, QEvent* event) {
    // Return and Enter press a focused button, as Space does.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (button->isEnabled() && !key->isAutoRepeat()) button->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void WorkWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Panel1->setGeometry(0, 0, width(), kToolPanelHeight);
    StatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}

WorkWindow::Run::Run(WorkWindow& window) : window_(window) {
    window_.running_ = true;
    window_.stage_.reset();
    for (QWidget* w : {static_cast<QWidget*>(window_.BitBtn7),
                       static_cast<QWidget*>(window_.BitBtn5), window_.nameBox_})
        if (w) w->setEnabled(false);
    window_.setBanner(window_.bannerDefault_);
    window_.rowsDone_->clear();
    window_.rowsDone_->show();
    window_.progress_->show();
    window_.cancel_->setEnabled(true);
    window_.cancel_->show();
}

WorkWindow::Run::~Run() {
    window_.running_ = false;
    window_.stage_.reset();
    window_.showGrid();
    window_.Panel2->hide();
    window_.progress_->hide();
    window_.cancel_->hide();
    GridModel& grid = *window_.CliGrid;
    if (grid.hasColumns()) {
        const auto rows = static_cast<std::uint64_t>(grid.rowCount());
        window_.rowsDone_->setText(counted(grid.complete() ? msg::kGridWhole : msg::kGridPartial, rows));
    } else {
        window_.rowsDone_->hide();
    }
    for (QWidget* w : {static_cast<QWidget*>(window_.BitBtn7),
                       static_cast<QWidget*>(window_.BitBtn5), window_.nameBox_})
        if (w) w->setEnabled(true);
}

void WorkWindow::Run::showBanner() {
    window_.Panel2->show();
    window_.Panel2->raise();
}

void WorkWindow::beginRun() {
    run_.emplace(*this);
}

void WorkWindow::showBanner() {
    if (run_) run_->showBanner();
}

void WorkWindow::pauseThen(std::chrono::milliseconds wait, std::function<void()> next, std::string cancelled) {
    afterPause_ = std::move(next);
    pauseCancelled_ = std::move(cancelled);
    pause_->start(wait);
}

void WorkWindow::startJob(transfer::Stage first, transfer::Job::Work work, std::string cancelText,
                          std::function<void(std::exception_ptr failure)> ended) {
    gridRows_ = std::make_unique<GridRows>(*CliGrid);
    gridFailure_ = nullptr;
    jobEnded_ = std::move(ended);
    transfer::Job::Hooks hooks;
    // From the job's thread: a call posted to this window's loop, which runs it on this thread.
    hooks.wake = [this] { QMetaObject::invokeMethod(this, [this] { deliverJob(); }, Qt::QueuedConnection); };
    hooks.report = [this](transfer::Stage stage, std::uint64_t rows) { showReport(stage, rows); };
    hooks.rows = gridRows_.get();
    try {
        job_ = std::make_unique<transfer::Job>(transfer::cancelOf(session_.connection), std::move(hooks));
        job_->start(first, std::move(work), std::move(cancelText));
    } catch (...) {
        job_.reset();
        jobEnded_ = {};
        present(std::current_exception(), {});
    }
}

void WorkWindow::deliverJob() {
    if (!job_) return;
    bool over = false;
    try {
        over = job_->deliver();
    } catch (...) {
        // The grid could not take a row: the job goes on without it, and the grid's failure is
        // told beside the operation's outcome.
        gridFailure_ = std::current_exception();
    }
    if (gridRows_->arrived) {
        gridRows_->arrived = false;
        showGrid();
    }
    if (!over) return;
    const std::exception_ptr failure = job_->failure();
    job_.reset();
    const auto ended = std::exchange(jobEnded_, {});
    ended(failure);
}

void WorkWindow::showReport(transfer::Stage stage, std::uint64_t rows) {
    stage_ = stage;
    cancel_->setEnabled(transfer::cancellable(stage));
    if (stage == transfer::Stage::Saving) setBanner(qs(msg::kSavingBanner));
    rowsDone_->setText(stageText(stage, rows));
    showGrid();
}

void WorkWindow::cancelPressed() {
    if (job_) {
        job_->stop();
    } else if (pause_->isActive()) {
        pause_->stop();
        afterPause_ = {};
        present(std::make_exception_ptr(transfer::Cancelled(pauseCancelled_)), {});
    }
}

void WorkWindow::markGridFailed() {
    if (!gridRows_ || !gridRows_->began) CliGrid->dropRows();
    CliGrid->markIncomplete();
}

void WorkWindow::present(std::exception_ptr failure, const std::string& notice, const std::string& more) {
    std::string lines = more;
    if (gridFailure_) {
        markGridFailed();
        const std::string line = msg::fill(msg::kGridFailed, {reasonOf(gridFailure_)});
        lines = lines.empty() ? line : lines + "\n" + line;
    }
    run_.reset();
    guarded(
        [&] {
            if (failure) std::rethrow_exception(failure);
            showNotice(this, mixedText(lines.empty() ? notice : notice + "\n" + lines));
        },
        lines);
    emit finished();
}

void WorkWindow::guarded(const std::function<void()>& body, const std::string& more) {
    const auto with = [&](const std::string& text) { return more.empty() ? text : text + "\n" + more; };
    try {
        body();
    } catch (const transfer::TableNotFound& e) {
        showNotice(this, mixedText(with(e.what())));
    } catch (const transfer::Cancelled& e) {
        showNotice(this, mixedText(with(e.what())));
    } catch (const std::exception& e) {
        if (more.empty()) {
            showError(e);
        } else {
            const transfer::Shown shown = transfer::shown(e);
            showError(transfer::Error(with(shown.message), shown.detail));
        }
    } catch (...) {
        // Qt lets no exception leave an event handler and has no hook of its own for them:
        // this is where the application's handler sees every failure of a handler.
        showError(std::runtime_error(with(std::string(msg::kUnknownError))));
    }
}

}  // namespace ui
