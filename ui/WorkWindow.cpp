#include "ui/WorkWindow.h"

#include "platform/Platform.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Operations.h"
#include "ui/Boxes.h"
#include "ui/Clock.h"
#include "ui/Pictures.h"
#include "ui/Remembered.h"
#include "ui/Text.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ui {

namespace {

constexpr int kToolPanelHeight = 33;
constexpr int kStatusBarHeight = 19;
// The status bar lays its widgets out below a gap of its own; what is taller is cut off.
constexpr int kStatusBarGap = 3;
constexpr int kTimePanelWidth = 50;
// The designed gaps: tool panel to grid, grid to status bar, grid to the window's right edge.
constexpr int kAboveGrid = 7, kBelowGrid = 11, kRightOfGrid = 8;
// The banner's strip over the grid.
constexpr int kBannerTop = 77, kBannerHeight = 20;
// A grid shows its titles and a few rows at least.
constexpr int kGridMinimumHeight = 80;

void paintBackground(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A part of the status bar: where its room is less than its text, the text ends in an ellipsis
// within its own part, so two parts never read as one ("…de jan667.648 linhas").
class StatusPart final : public QLabel {
  public:
    explicit StatusPart(QWidget* parent) : QLabel(parent) { setMinimumWidth(1); }
    QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(),
                              shown, foregroundRole());
    }
};

QString stageText(transfer::Stage stage, std::uint64_t rows) {
    using transfer::Stage;
    switch (stage) {
        case Stage::Exporting:
            return shownCount(msg::kCountExporting, rows);
        case Stage::Checking:
            return shownCount(msg::kCountChecking, rows);
        case Stage::Waiting:
            return qs(msg::kWaiting);
        case Stage::Comparing:
            return shownCount(msg::kCountComparing, rows);
        // Emptying a table is one statement: nothing to count until rows go one by one.
        case Stage::Deleting:
            return rows == 0 ? qs(msg::kDeleting) : shownCount(msg::kCountDeleting, rows);
        case Stage::Loading:
            return shownCount(msg::kCountLoading, rows);
        case Stage::Saving:
            return shownCount(msg::kCountSaving, rows);
        case Stage::Reloading:
            return shownCount(msg::kCountReloading, rows);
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

QString shownNumber(std::uint64_t n) {
    return QLocale::system().toString(qulonglong{n});
}

QString shownCount(const msg::Count& count, std::uint64_t n) {
    return qs(n == 1 ? count.one : count.many).arg(shownNumber(n));
}

TableLines tableLines(const std::vector<std::string>& lines) {
    TableLines out;
    const auto join = [](auto from, auto to) {
        std::string text;
        for (auto it = from; it != to; ++it) text += (text.empty() ? "" : "\n") + *it;
        return text;
    };
    if (lines.size() <= kTablesShown) {
        out.shown = join(lines.begin(), lines.end());
        return out;
    }
    const auto first = lines.begin() + static_cast<std::ptrdiff_t>(kTablesShown - 1);
    out.shown =
        join(lines.begin(), first) + "\n" +
        msg::fill(msg::kMoreTables,
                  {shownNumber(static_cast<std::uint64_t>(lines.end() - first)).toStdString()});
    out.detail = join(lines.begin(), lines.end());
    return out;
}

bool noSuchTable(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const transfer::TableNotFound&) {
        return true;
    } catch (...) {  // any other failure is not this one
        return false;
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

WorkWindow::WorkWindow(app::Session& session, QWidget* parent, const WorkFrame& frame)
    : QDialog(parent), session_(session), place_(frame.place) {
    setWindowTitle(frame.caption);
    setObjectName(frame.place);
    applyLook(*this);
    // A focused control shows its focus frame from the start, not only after the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFixedHeight(kToolPanelHeight);
    Panel1->setAccessibleName(qs(msg::kNameTools));
    tools_ = new QHBoxLayout(Panel1);
    tools_->setContentsMargins(7, 0, 3, 0);
    tools_->setSpacing(4);

    const auto sized = [](QPushButton* b, QSize designed) {
        b->setFixedSize(std::max(designed.width(), b->sizeHint().width()), designed.height());
    };
    BitBtn7 = new QPushButton(frame.actionPicture, frame.actionText, Panel1);
    sized(BitBtn7, frame.action);
    BitBtn7->setAutoDefault(false);
    watch(BitBtn7);
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });

    BitBtn5 = new QPushButton(closePicture(), qs(msg::kCloseButton), Panel1);
    sized(BitBtn5, frame.close);
    BitBtn5->setAutoDefault(false);
    watch(BitBtn5);
    connect(BitBtn5, &QPushButton::clicked, this, &WorkWindow::BitBtn5Click);
    tools_->addWidget(BitBtn7, 0, Qt::AlignVCenter);
    tools_->addStretch(1);
    tools_->addWidget(BitBtn5, 0, Qt::AlignVCenter);
    root->addWidget(Panel1);
    root->addSpacing(kAboveGrid);

    CliGrid = new GridModel(this);
    CliGrid->setFormats(session_.formats);
    DBGrid1 = new DataGrid(this);
    DBGrid1->setModel(CliGrid);
    DBGrid1->setMinimumHeight(kGridMinimumHeight);
    DBGrid1->setAccessibleName(qs(msg::kNameGrid));
    watch(DBGrid1);
    connect(CliGrid, &QAbstractItemModel::modelReset, this, [this] {
        freshColumns_ = true;
        DBGrid1->horizontalHeader()->setSortIndicatorShown(false);
    });
    auto* gridRow = new QHBoxLayout;
    gridRow->setContentsMargins(0, 0, kRightOfGrid, 0);
    gridRow->addWidget(DBGrid1);
    root->addLayout(gridRow, 1);
    root->addSpacing(kBelowGrid);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFixedHeight(kStatusBarHeight);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setAccessibleName(qs(msg::kNameStatus));
    clockTime_ = new QLabel(StatusBar1);
    clockTime_->setFixedWidth(kTimePanelWidth);
    clockTime_->setAccessibleName(qs(msg::kNameTime));
    clockDate_ = new StatusPart(StatusBar1);
    clockDate_->setAccessibleName(qs(msg::kNameDate));
    // In a narrow window the date is cut at its end rather than pushing the rest out.
    StatusBar1->addWidget(clockTime_);
    StatusBar1->addWidget(clockDate_, 1);
    // The installation's formats, which the files use, when the desktop's are others.
    if (!session_.formatsNote.empty()) {
        auto* formats =
            new QLabel(qs(msg::fill(msg::kFormatsPanel, {session_.region})), StatusBar1);
        formats->setToolTip(qs(session_.formatsNote));
        formats->setAccessibleName(qs(msg::kNameFormats));
        StatusBar1->addWidget(formats);
    }
    rowsDone_ = new StatusPart(StatusBar1);
    // Apart from the date, whatever room either has.
    rowsDone_->setContentsMargins(12, 0, 0, 0);
    rowsDone_->setAccessibleName(qs(msg::kNameCount));
    progress_ = new QProgressBar(StatusBar1);
    progress_->setFixedSize(180, kStatusBarHeight - kStatusBarGap);
    progress_->setAlignment(Qt::AlignCenter);
    progress_->setAccessibleName(qs(msg::kNameProgress));
    showProgress(std::nullopt, std::nullopt);
    cancel_ = new QPushButton(qs(msg::kCancelButton), StatusBar1);
    cancel_->setAutoDefault(false);
    cancel_->setFixedHeight(kStatusBarHeight - kStatusBarGap);
    watch(cancel_);
    connect(cancel_, &QPushButton::clicked, this, &WorkWindow::cancelPressed);
    StatusBar1->addPermanentWidget(rowsDone_);
    StatusBar1->addPermanentWidget(progress_);
    StatusBar1->addPermanentWidget(cancel_);
    rowsDone_->hide();
    progress_->hide();
    cancel_->hide();
    root->addWidget(StatusBar1);

    // Over the grid, as designed; laid across the window's whole width as it is resized.
    Panel2 = new QFrame(this);
    paintBackground(Panel2, kSkyBlue);
    Panel2->setAccessibleName(qs(msg::kNameBanner));
    bannerLabel_ = new QLabel(frame.bannerText, Panel2);
    bannerLabel_->adjustSize();
    bannerDefault_ = frame.bannerText;
    Panel2->hide();

    // Tab goes through the panel's controls as they stand, "Sair" too, then the grid.
    setTabOrder(BitBtn7, BitBtn5);
    setTabOrder(BitBtn5, DBGrid1);
    setTabOrder(DBGrid1, cancel_);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &WorkWindow::Timer1Timer);
    Timer1->start();

    restorePlace(*this, place_, frame.outer);
}

WorkWindow::~WorkWindow() = default;

void WorkWindow::watch(QWidget* w) {
    w->installEventFilter(this);
}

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
    const bool exact = !running_ || freshColumns_;
    const QFontMetricsF metrics(DBGrid1->font());
    for (int c = 0; c < CliGrid->columnCount(); ++c) {
        int width = header->sectionSizeHint(c);
        const int arrival = CliGrid->widestRow(c);
        const int row = CliGrid->shownRow(arrival);
        if (arrival >= 0 && row < CliGrid->rowCount()) {
            // The style's own measure of the widest value's cell (its margins, its text
            // layout); and the width the characters' advances add up to, with those margins,
            // in case the text layout of another value comes out wider than this one's.
            const QModelIndex index = CliGrid->index(row, c);
            const int cell = DBGrid1->sizeHintForIndex(index).width();
            const int margins =
                cell -
                static_cast<int>(std::ceil(metrics.horizontalAdvance(index.data().toString())));
            const int summed = static_cast<int>(std::ceil(CliGrid->widestWidth(c))) + margins;
            width = std::max(width, std::max(cell, summed) + (DBGrid1->showGrid() ? 1 : 0));
        }
        width = std::min(width, kWidestColumn);
        // While rows stream a column only grows, so the grid does not jitter under the user; the
        // widest of the whole run is then its width, and nothing moves when the run ends.
        if (exact ? width != DBGrid1->columnWidth(c) : width > DBGrid1->columnWidth(c))
            DBGrid1->setColumnWidth(c, width);
    }
    if (CliGrid->columnCount() > 0) freshColumns_ = false;
}

void WorkWindow::showGrid() {
    CliGrid->publish();
    fitColumns();
}

void WorkWindow::setBanner(const QString& banner) {
    const QString text = runNotice_.isEmpty() ? banner : banner + QStringLiteral("  ") + runNotice_;
    if (bannerLabel_->text() == text) return;
    bannerLabel_->setText(text);
    bannerLabel_->adjustSize();
    placeBanner();
}

void WorkWindow::placeBanner() {
    Panel2->setGeometry(0, kBannerTop, width(), kBannerHeight);
    bannerLabel_->move(std::max(0, (width() - bannerLabel_->width()) / 2), 3);
}

QString WorkWindow::countFor(transfer::Stage stage, std::uint64_t rows) const {
    return stageText(stage, rows);
}

QString WorkWindow::bannerFor(transfer::Stage stage) const {
    using transfer::Stage;
    switch (stage) {
        case Stage::Checking:
            return qs(msg::kCheckingBanner);
        case Stage::Waiting:
            return qs(msg::kWaiting);
        case Stage::Comparing:
            return qs(msg::kComparingBanner);
        case Stage::Deleting:
            return qs(msg::kDeleting);
        case Stage::Saving:
            return qs(msg::kSavingBanner);
        case Stage::Reloading:
            return qs(msg::kReloadingBanner);
        case Stage::Exporting:
        case Stage::Loading:
            break;
    }
    return bannerDefault_;
}

void WorkWindow::reject() {
    if (!running_) {
        QDialog::reject();
        return;
    }
    showNotice(this, qs(msg::kCloseWhileRunning));
}

void WorkWindow::done(int result) {
    rememberPlace(*this, place_);
    QDialog::done(result);
    CliGrid->release();
    platform::returnFreedMemory();
    rowsDone_->hide();
}

void WorkWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The real frame is known now: the whole window within the screen.
    fitToScreen(*this);
}

void WorkWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !running_ &&
        CliGrid->rowCount() > 0 && fillTime_ >= askBeforeDropping) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(fillTime_).count();
        const QString question =
            qs(msg::kDropGrid)
                .arg(shownNumber(static_cast<std::uint64_t>(CliGrid->rowCount())),
                     QLocale::system().toString(qlonglong{seconds}));
        if (!ask(this, question, qs(msg::kYesButton), qs(msg::kNoButton), false)) return;
        QDialog::reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool WorkWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Return and Enter press a focused button, as Space does.
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (button->isEnabled() && !key->isAutoRepeat()) button->click();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn) {
        // Qt shows the focus frame only once the keyboard moved the focus; a window that opens
        // with its focus on a control shows it there as well. A click still hides it.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
            setAttribute(Qt::WA_KeyboardFocusChange);
            if (auto* w = qobject_cast<QWidget*>(watched)) w->update();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void WorkWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeBanner();
}

WorkWindow::Run::Run(WorkWindow& window) : window_(window) {
    window_.running_ = true;
    window_.cancelling_ = false;
    window_.stage_.reset();
    window_.saving_ = false;
    window_.focusBefore_ = QApplication::focusWidget();
    // Measured in the grid's font as it is now, whatever became of it since the last run.
    window_.CliGrid->setFont(window_.DBGrid1->font());
    window_.DBGrid1->setSortable(false);
    for (QWidget* w :
         {static_cast<QWidget*>(window_.BitBtn7), static_cast<QWidget*>(window_.BitBtn5),
          window_.nameBox_, window_.otherAction_})
        if (w) w->setEnabled(false);
    window_.setBanner(window_.bannerDefault_);
    window_.rowsDone_->clear();
    window_.rowsDone_->show();
    window_.showProgress(std::nullopt, std::nullopt);
    window_.progress_->show();
    window_.cancel_->setEnabled(true);
    window_.cancel_->show();
    window_.runClock_.start();
}

WorkWindow::Run::~Run() {
    if (window_.gridRefilled())
        window_.fillTime_ = std::chrono::milliseconds(window_.runClock_.elapsed());
    window_.running_ = false;
    window_.cancelling_ = false;
    window_.stage_.reset();
    window_.totals_.clear();
    window_.keptRows_.reset();
    window_.showGrid();
    window_.Panel2->hide();
    window_.progress_->hide();
    window_.cancel_->hide();
    GridModel& grid = *window_.CliGrid;
    if (grid.hasColumns()) {
        const auto rows = static_cast<std::uint64_t>(grid.rowCount());
        window_.rowsDone_->setText(
            shownCount(grid.complete() ? msg::kGridWhole : msg::kGridPartial, rows));
    } else {
        window_.rowsDone_->hide();
    }
    window_.DBGrid1->setSortable(true);
    for (QWidget* w :
         {static_cast<QWidget*>(window_.BitBtn7), static_cast<QWidget*>(window_.BitBtn5),
          window_.nameBox_, window_.otherAction_})
        if (w) w->setEnabled(true);
    if (window_.focusBefore_ && window_.focusBefore_->window() == &window_ &&
        window_.focusBefore_->isEnabled() && window_.isActiveWindow())
        window_.focusBefore_->setFocus(Qt::OtherFocusReason);
}

void WorkWindow::Run::showBanner() {
    window_.Panel2->show();
    window_.Panel2->raise();
}

void WorkWindow::beginRun() {
    run_.emplace(*this);
}

void WorkWindow::endRun() {
    run_.reset();
}

void WorkWindow::showBanner() {
    if (run_) run_->showBanner();
}

void WorkWindow::startJob(transfer::Stage first, transfer::Job::Work work, std::string cancelText,
                          std::string cancelling,
                          std::function<void(std::exception_ptr failure)> ended) {
    gridRows_ = std::make_unique<GridRows>(*CliGrid);
    gridFailure_ = nullptr;
    jobEnded_ = std::move(ended);
    cancellingText_ = std::move(cancelling);
    runNotice_.clear();
    bannerLabel_->setToolTip({});
    setBanner(bannerFor(first));
    transfer::Job::Hooks hooks;
    // From the job's thread: a call posted to this window's loop, which runs it on this thread.
    hooks.wake = [this] {
        QMetaObject::invokeMethod(
            this, [this] { deliverJob(); }, Qt::QueuedConnection);
    };
    hooks.report = [this](transfer::Stage stage, std::uint64_t rows) { showReport(stage, rows); };
    hooks.rows = gridRows_.get();
    hooks.notice = [this, first](const std::string& text) {
        runNotice_ = qs(text);
        bannerLabel_->setToolTip(runNotice_);
        setBanner(cancelling_ ? qs(cancellingText_) : bannerFor(stage_.value_or(first)));
    };
    try {
        job_ = std::make_unique<transfer::Job>(transfer::cancelOf(session_.connection),
                                               std::move(hooks));
        job_->start(first, std::move(work), std::move(cancelText));
    } catch (...) {
        job_.reset();
        jobEnded_ = {};
        present(std::current_exception(), {});
    }
}

bool WorkWindow::gridRefilled() const {
    return gridRows_ && gridRows_->began;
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

void WorkWindow::showProgress(std::optional<std::uint64_t> rows,
                              std::optional<std::uint64_t> total) {
    if (rows && total && *total > 0 && *rows <= *total) {
        // In thousandths, so a count past what an int holds still fits the bar.
        progress_->setRange(0, 1000);
        progress_->setValue(static_cast<int>(*rows * 1000 / *total));
        progress_->setFormat(qs(msg::fill(
            msg::kProgressOf, {shownNumber(*rows).toStdString(), shownNumber(*total).toStdString(),
                               std::to_string(*rows * 100 / *total)})));
        progress_->setTextVisible(true);
    } else {
        // Not known beforehand (or no longer true: the table changed meanwhile): a busy bar.
        progress_->setRange(0, 0);
        progress_->setTextVisible(false);
    }
}

void WorkWindow::showReport(transfer::Stage stage, std::uint64_t rows) {
    using transfer::Stage;
    stage_ = stage;
    if (stage == Stage::Saving) saving_ = true;
    cancel_->setEnabled(transfer::cancellable(stage) && !cancelling_);
    // A cancel under way is said until the old rows are being read back.
    if (cancelling_ && stage != Stage::Reloading) {
        showProgress(std::nullopt, std::nullopt);
    } else {
        rowsDone_->setText(countFor(stage, rows));
        const auto total = totals_.find(stage);
        std::optional<std::uint64_t> of =
            total == totals_.end() ? std::nullopt : std::optional(total->second);
        // A cancel honoured, or a change that failed before its commit, leaves the old rows: the
        // reload reads those. (A cancel is taken only in a stage that can still undo all.)
        if (stage == Stage::Reloading && keptRows_ && (cancelling_ || !saving_)) of = keptRows_;
        showProgress(rows, of);
    }
    setBanner(cancelling_ ? qs(cancellingText_) : bannerFor(stage));
    showGrid();
}

void WorkWindow::cancelPressed() {
    if (!job_ || cancelling_) return;
    cancelling_ = true;
    job_->stop();
    cancel_->setEnabled(false);
    rowsDone_->setText(qs(cancellingText_));
    setBanner(qs(cancellingText_));
    showProgress(std::nullopt, std::nullopt);
}

void WorkWindow::markGridFailed() {
    if (!gridRows_ || !gridRows_->began) CliGrid->dropRows();
    CliGrid->markIncomplete();
}

void WorkWindow::present(std::exception_ptr failure, const std::string& notice,
                         const std::string& more, const std::string& detail) {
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
            showNotice(this, mixedText(lines.empty() ? notice : notice + "\n" + lines),
                       mixedText(detail));
        },
        lines);
    emit finished();
}

void WorkWindow::guarded(const std::function<void()>& body, const std::string& more) {
    const auto with = [&](const std::string& text) {
        return more.empty() ? text : text + "\n" + more;
    };
    try {
        body();
    } catch (const transfer::Cancelled& e) {
        // An outcome the operator asked for, not a failure.
        showNotice(this, mixedText(with(e.what())));
    } catch (const std::exception& e) {
        if (more.empty()) {
            showError(e, this);
        } else {
            const transfer::Shown shown = transfer::shown(e);
            showError(transfer::Error(with(shown.message), shown.detail), this);
        }
    } catch (...) {
        // Qt lets no exception leave an event handler and has no hook of its own for them:
        // this is where the application's handler sees every failure of a handler.
        showError(std::runtime_error(with(std::string(msg::kUnknownError))), this);
    }
}

}  // namespace ui
