// The trend window: reading in steps with the event loop running, statistics of the view, exports.
#include "trend_window.h"

#include "platform/safe_file.h"
#include "platform/user_seam.h"
#include "trend_plot.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaro::trend {

namespace {

// Title of every warning box this window raises, both from open_recording and from tell.
const QString kTitle = QStringLiteral("System prompt");

// Gives part as a share of whole with one decimal: part 1 and whole 3 give "33.3%". A whole of
// zero or less gives an empty string instead of a division by zero.
QString percent(int64_t part, int64_t whole) {
    return whole > 0 ? QString::number(100.0 * static_cast<double>(part) / static_cast<double>(whole), 'f', 1) + u'%'
                     : QString();
}

// A selectable, word-wrapping label placed in the given parent and named so it can be found by its
// object name.
QLabel* text_row(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    return l;
}

} // namespace

// Opens the file and reads a first piece before any window exists. A file that cannot be opened,
// or is refused at once, gets a warning box and nullptr instead of an empty window. Otherwise the
// shown window is returned, and it deletes itself when closed.
TrendWindow* TrendWindow::open_recording(const QString& path, QWidget* parent) {
    auto file = std::make_unique<RecordingFile>();
    std::optional<QString> why = file->open(path);
    // A first read is tried only when open gave no reason; a refusal there becomes the reason.
    if (!why && file->read_some() == RecordingFile::Step::Refused) why = file->refusal();
    if (why) {
        user_seam().message(parent, MessageRequest{QStringLiteral("Cannot show %1:\n%2").arg(path, *why), kTitle, false,
                                                   false, MessageIcon::Warning});
        return nullptr;
    }
    auto* w = new TrendWindow(std::move(file), parent);
    // The constructor has read a further piece; if that was refused, read_step already warned and
    // called close, so the window is neither shown nor returned.
    if (w->refused_) return nullptr; // told, and on its way out
    w->show();
    return w;
}

TrendWindow::TrendWindow(std::unique_ptr<RecordingFile> file, QWidget* parent)
    : QMainWindow(parent), file_(std::move(file)) {
    // Deleted on close, so a caller must not use the returned pointer after the window closes.
    setAttribute(Qt::WA_DeleteOnClose);
    // Makes it a window of its own even though it has a parent.
    setWindowFlag(Qt::Window);
    setObjectName(QStringLiteral("trend_window"));
    // A recording at some folder's day.csv gives the title "day.csv – Trend".
    setWindowTitle(QStringLiteral("%1 \u2013 Trend").arg(QFileInfo(file_->path()).fileName()));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    readout_ = text_row(central, "trend_readout");
    // A single space gives the row its height before the first readout text arrives.
    readout_->setText(QStringLiteral(" "));
    plot_ = new TrendPlot(file_->recording(), central);
    stats_ = text_row(central, "trend_statistics");
    notes_ = text_row(central, "trend_notes");
    layout->addWidget(readout_);
    // Stretch factor 1: the plot takes whatever height the three text rows leave.
    layout->addWidget(plot_, 1);
    layout->addWidget(stats_);
    layout->addWidget(notes_);
    setCentralWidget(central);
    resize(1000, 600);

    QMenu* file_menu = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* export_view = file_menu->addAction(QStringLiteral("Export view\u2026"));
    export_view->setObjectName(QStringLiteral("export_view"));
    QAction* export_csv = file_menu->addAction(QStringLiteral("Export range as CSV\u2026"));
    export_csv->setObjectName(QStringLiteral("export_range_csv"));
    file_menu->addSeparator();
    QAction* close_item = file_menu->addAction(QStringLiteral("Close"));
    close_item->setShortcut(QKeySequence::Close);
    QMenu* view_menu = menuBar()->addMenu(QStringLiteral("&View"));
    // 0.8 and 1.25 are reciprocal, so zooming in and then out returns to the same span length.
    view_menu->addAction(QStringLiteral("Zoom in\t+"), plot_, [this] { plot_->zoomBy(0.8); });
    view_menu->addAction(QStringLiteral("Zoom out\t\u2212"), plot_, [this] { plot_->zoomBy(1.25); });
    view_menu->addAction(QStringLiteral("Fit all\tHome"), plot_, &TrendPlot::fitAll);
    view_menu->addAction(QStringLiteral("Newest readings\tEnd"), plot_, &TrendPlot::showNewest);
    connect(export_view, &QAction::triggered, this, &TrendWindow::export_view);
    connect(export_csv, &QAction::triggered, this, &TrendWindow::export_range_csv);
    connect(close_item, &QAction::triggered, this, &QWidget::close);

    // Every zoom, pan or follow step refreshes the statistics row; show_statistics ignores it
    // while loading.
    connect(plot_, &TrendPlot::spanChanged, this, &TrendWindow::show_statistics);
    // An empty readout, with the cursor away from the plot, shows the usage hint instead.
    connect(plot_, &TrendPlot::readoutChanged, this, [this](const QString& text) {
        readout_->setText(text.isEmpty() ? QStringLiteral("Drag to pan, Shift+drag or right-drag to zoom to a span, "
                                                          "wheel or +/\u2212 to zoom, Home to see all.")
                                         : text);
    });
    // Emitted once by hand so the hint shows before the mouse ever moves.
    emit plot_->readoutChanged(QString());

    // Reading goes on in steps so that a large file leaves the windows responsive.
    reader_ = new QTimer(this);
    // Interval 0: read_step runs each time the event loop is idle, one piece per pass.
    reader_->setInterval(0);
    connect(reader_, &QTimer::timeout, this, &TrendWindow::read_step);
    follow_ = new QTimer(this);
    // After loading ends, look_for_readings polls the file at this interval.
    follow_->setInterval(kFollowInterval);
    connect(follow_, &QTimer::timeout, this, &TrendWindow::look_for_readings);
    plot_->setFocus();
    // The first step runs synchronously so open_recording can see refused_ as soon as the
    // constructor returns.
    read_step();
    // read_step clears loading_ once reading ends, so the timer starts only when more remains.
    if (loading_) reader_->start();
}

TrendWindow::~TrendWindow() = default;

// Reads one piece; while more remains, only the progress text changes. When reading ends, whether
// done or refused, it fits the plot to all readings and shows statistics and notes. A refusal then
// warns and closes; otherwise following starts and loaded is emitted.
void TrendWindow::read_step() {
    const auto step = file_->read_some();
    if (step == RecordingFile::Step::More) {
        // Offset 512 of 2048 bytes shows "Reading… 25.0%".
        const qint64 size = std::max<qint64>(1, file_->file_size());
        stats_->setText(QStringLiteral("Reading\u2026 %1").arg(percent(file_->read_offset(), size)));
        return;
    }
    reader_->stop();
    // Cleared before fitAll and show_statistics, which returns early while loading_ is set.
    loading_ = false;
    plot_->fitAll();
    show_statistics();
    show_notes();
    if (step == RecordingFile::Step::Refused) {
        // Set before close so open_recording, which checks it after construction, does not show
        // the window.
        refused_ = true;
        tell(QStringLiteral("Cannot show %1:\n%2").arg(file_->path(), file_->refusal()));
        close();
        return;
    }
    follow_->start();
    emit loaded();
}

// Polling tick. When the file did not grow, it checks for a new file at the path and follows it.
// When the file grew, it reads up to kBlocksPerLook pieces and updates the plot, statistics and
// notes.
void TrendWindow::look_for_readings() {
    if (!file_->grew()) {
        // Read to its end: when a rotation has put a new file at the path, that one goes on.
        if (file_->path_replaced()) {
            if (const auto why = file_->follow_replacement()) {
                // Following stops; the readings already read stay on show.
                follow_->stop();
                tell(QStringLiteral("%1 was replaced by a new file that cannot be followed:\n%2").arg(file_->path(), *why));
            } else {
                // Looks again straight away, so the new file's readings come in during this tick
                // rather than the next.
                look_for_readings();
                return;
            }
        }
        show_notes(); // a file that got shorter or was renamed away says so
        return;
    }
    // A large addition is taken in pieces, one per tick, so the windows stay responsive.
    constexpr int kBlocksPerLook = 16;
    RecordingFile::Step step = RecordingFile::Step::More;
    // Ends early once a piece returns anything but More; the rest of a large addition waits for
    // later ticks.
    for (int n = 0; n < kBlocksPerLook && step == RecordingFile::Step::More; ++n) step = file_->read_some();
    if (step == RecordingFile::Step::Refused) {
        follow_->stop();
        tell(QStringLiteral("%1 is no longer followed:\n%2").arg(file_->path(), file_->refusal()));
    }
    // Runs after a refusal too, so the readings read before it are shown.
    plot_->recordingGrew();
    show_statistics();
    show_notes();
}

// Summarises the readings between the span's t0 and t1. Nothing happens while loading, when the
// span is not yet fitted and the row holds the progress text.
void TrendWindow::show_statistics() {
    if (loading_) return;
    const Recording& rec = file_->recording();
    const Span s = plot_->span();
    const Summary sum = summarize_span(rec, s.t0, s.t1);
    QString text = QStringLiteral("In view: %1 readings").arg(sum.count);
    // Minimum, maximum and mean appear only when some reading in view has a value; otherwise only
    // the count.
    if (sum.valued > 0) {
        text += QStringLiteral("   min %1   max %2   mean %3")
                    .arg(current_text(sum.min), current_text(sum.max), current_text(sum.mean()));
    }
    if (sum.flags & kOverload) text += QStringLiteral("   overload shown");
    // Either flag means some reading in view was judged against a threshold.
    if (sum.flags & (kAlarm | kNormal)) {
        // The share of the time the readings in view stand for, each counted as in alarm_ms (until
        // the next reading, one interval before a gap and at the end): never above the whole.
        text += QStringLiteral("   at or above the alarm threshold: %1").arg(duration_text(sum.alarm_ms));
        // alarm_ms 600000 of covered_ms 7200000 shows "(8.3%)"; no covered time gives no
        // percentage.
        if (sum.covered_ms > 0) text += QStringLiteral(" (%1)").arg(percent(sum.alarm_ms, sum.covered_ms));
    } else if (sum.count > 0) {
        text += QStringLiteral("   no alarm threshold locked");
    }
    stats_->setText(text);
}

void TrendWindow::show_notes() {
    const QString n = file_->notes();
    notes_->setText(n);
    // The notes row is hidden when there is nothing to say.
    notes_->setVisible(!n.isEmpty());
}

void TrendWindow::tell(const QString& text) {
    user_seam().message(this, MessageRequest{text, kTitle, false, false, MessageIcon::Warning});
}

// Proposes a name in the recording's folder: the base name plus ending, so day.csv with
// "-range.csv" becomes day-range.csv. The chosen name passes through with_default_suffix; a
// cancelled dialog returns the empty string unchanged.
QString TrendWindow::ask_save_name(const QString& ending, const QString& filter, const QString& suffix) {
    const QFileInfo source(file_->path());
    SaveRequest request;
    request.folder = source.absolutePath();
    request.file_name = source.completeBaseName() + ending;
    request.filter = filter;
    request.default_suffix = suffix;
    const QString name = user_seam().save_file(this, request);
    return name.isEmpty() ? name : with_default_suffix(name, suffix);
}

void TrendWindow::export_view() {
    const QFileInfo source(file_->path());
    const QString name = ask_save_name(QStringLiteral(".png"), QStringLiteral("PNG picture (*.png);;SVG drawing (*.svg)"),
                                       QStringLiteral("png"));
    if (name.isEmpty()) return;
    // The format comes from the chosen name; a name that gives none is warned about and nothing is
    // written.
    const auto format = picture_format_of(name);
    if (!format) return tell(QStringLiteral("%1 was not written: a picture is saved as .png or .svg.").arg(name));
    // What the plot shows, titled with the recording's file name, drawn at the plot widget's
    // current size and font.
    TrendRequest what = plot_->request();
    what.title = source.fileName();
    const QByteArray bytes = render_picture(*format, plot_->size(), file_->recording(), what, plot_->font());
    if (bytes.isEmpty()) return tell(QStringLiteral("%1 was not written: the picture could not be made.").arg(name));
    if (const auto why = write_file_atomically(name, bytes))
        tell(QStringLiteral("%1 was not written:\n%2").arg(name, *why));
}

void TrendWindow::export_range_csv() {
    const QFileInfo source(file_->path());
    const QString name = ask_save_name(QStringLiteral("-range.csv"), QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"));
    if (name.isEmpty()) return;
    // Refuses to write over the recording being read, comparing absolute paths.
    if (QFileInfo(name).absoluteFilePath() == source.absoluteFilePath())
        return tell(QStringLiteral("%1 is the recording itself; choose another name.").arg(name));
    QByteArray bytes;
    const Span s = plot_->span();
    // The recording is read again for the span t0 to t1 into bytes; a returned reason means
    // nothing is written.
    if (const auto why = file_->export_csv(s.t0, s.t1, bytes))
        return tell(QStringLiteral("%1 was not written: the recording cannot be read again:\n%2").arg(name, *why));
    if (const auto why = write_file_atomically(name, bytes))
        tell(QStringLiteral("%1 was not written:\n%2").arg(name, *why));
}

} // namespace tessaro::trend
