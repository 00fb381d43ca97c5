#include <quor/report/pdfexport.h>

#include <quor/report/pagepainter.h>
#include <quor/report/pdfstream.h>

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHashSeed>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <mutex>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace quor::report {

namespace {

QByteArray pdfString(const QString &s)
{
    // UTF-16BE with a byte order mark, written in hex: safe for any text.
    QByteArray out = "<FEFF";
    for (QChar c : s)
        out += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
    return out + '>';
}

// The document's creation time: SOURCE_DATE_EPOCH (seconds since 1970, UTC) when it is set, so
// that a job rendered again gives the same bytes; otherwise now.
QDateTime creationTime()
{
    bool ok = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").trimmed().toLongLong(&ok);
    if (ok && epoch >= 0)
        return QDateTime::fromSecsSinceEpoch(epoch, QTimeZone::utc());
    return QDateTime::currentDateTimeUtc();
}

QByteArray pdfDate(const QDateTime &utc, bool longForm)
{
    return "D:" + utc.toString(u"yyyyMMddHHmmss"_s).toLatin1() + (longForm ? "+00'00'" : "Z");
}

// Qt's writer puts its own creation date (local time, to the second) in the document's first
// object. The incremental update below supersedes that dictionary, but its bytes stay: the date
// is rewritten in place, at the same length so that every offset holds, to the one the update
// names. `head` is the start of the document.
void stampQtCreationDate(QByteArray *head, const QDateTime &utc)
{
    static constexpr QByteArrayView key = "/CreationDate (D:";
    const qsizetype start = head->indexOf(key);
    if (start < 0)
        return;
    const qsizetype open = start + key.size() - 2; // at "D:"
    const qsizetype close = head->indexOf(')', open);
    if (close < 0)
        return;
    for (const bool longForm : {false, true}) {
        const QByteArray date = pdfDate(utc, longForm);
        if (date.size() == close - open) {
            head->replace(open, date.size(), date);
            return;
        }
    }
}

// Qt's PDF writer lists a document's fonts in the order of a hash table, and hash tables are
// seeded afresh in every process: the same job would give other bytes on each run. While this
// object lives, new hash tables get a fixed seed. Tables made meanwhile by other threads only
// lose their random seed; each table keeps the seed it was made with, so all hash correctly.
class StableHashOrder
{
public:
    StableHashOrder()
    {
        std::lock_guard lock(s_mutex);
        if (s_users++ == 0 && !s_userSeeded)
            QHashSeed::setDeterministicGlobalSeed();
    }
    ~StableHashOrder()
    {
        std::lock_guard lock(s_mutex);
        if (--s_users == 0 && !s_userSeeded)
            QHashSeed::resetRandomGlobalSeed();
    }
    StableHashOrder(const StableHashOrder &) = delete;
    StableHashOrder &operator=(const StableHashOrder &) = delete;

private:
    static inline std::mutex s_mutex;
    static inline int s_users = 0;
    // A seed chosen through the environment is left to whoever chose it.
    static inline const bool s_userSeeded = qEnvironmentVariableIsSet("QT_HASH_SEED");
};

// Qt's writer sets only the title, creator and producer. An incremental update replaces the
// document information dictionary with one that also holds the author and the subject. `tail`
// is the end of the document (its trailer), `size` the document's length; returns the bytes to
// append, or nothing when the trailer cannot be read.
QByteArray documentInfoUpdate(const QByteArray &tail, qint64 size, const PdfOptions &o, const QDateTime &created)
{
    const qsizetype trailerAt = tail.lastIndexOf("trailer");
    const qsizetype startxrefAt = tail.lastIndexOf("startxref");
    if (trailerAt < 0 || startxrefAt < trailerAt)
        return {};
    const QString trailer = QString::fromLatin1(tail.mid(trailerAt, startxrefAt - trailerAt));
    const QRegularExpressionMatch count = QRegularExpression(u"/Size\\s+(\\d+)"_s).match(trailer);
    const QRegularExpressionMatch root = QRegularExpression(u"/Root\\s+(\\d+\\s+\\d+\\s+R)"_s).match(trailer);
    const QRegularExpressionMatch prev
        = QRegularExpression(u"startxref\\s+(\\d+)"_s).match(QString::fromLatin1(tail.mid(startxrefAt)));
    if (!count.hasMatch() || !root.hasMatch() || !prev.hasMatch())
        return {};
    const int objNo = count.captured(1).toInt();
    QByteArray update;
    if (!tail.endsWith('\n'))
        update.append('\n');
    const qint64 objAt = size + update.size();
    QByteArray obj = QByteArray::number(objNo) + " 0 obj\n<<\n";
    obj += "/Title " + pdfString(o.title) + "\n";
    obj += "/Creator " + pdfString(o.creator) + "\n";
    obj += "/Producer " + pdfString(u"Quor report engine"_s) + "\n";
    if (!o.author.isEmpty())
        obj += "/Author " + pdfString(o.author) + "\n";
    if (!o.subject.isEmpty())
        obj += "/Subject " + pdfString(o.subject) + "\n";
    obj += "/CreationDate (" + pdfDate(created, false) + ")\n";
    obj += ">>\nendobj\n";
    update.append(obj);
    const qint64 xrefAt = size + update.size();
    QByteArray xref = "xref\n" + QByteArray::number(objNo) + " 1\n";
    xref += QByteArray::number(objAt).rightJustified(10, '0') + " 00000 n \n";
    xref += "trailer\n<<\n/Size " + QByteArray::number(objNo + 1) + "\n/Root " + root.captured(1).toLatin1()
        + "\n/Info " + QByteArray::number(objNo) + " 0 R\n/Prev " + prev.captured(1).toLatin1() + "\n>>\n";
    xref += "startxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    update.append(xref);
    return update;
}

// The end of a PDF holds its trailer; this much of it is kept to read the trailer back.
constexpr qsizetype tailSize = 4096;
// Qt's writer puts its document information first; this much of the start holds it.
constexpr qsizetype headSize = 1024;

bool addDocumentInfo(QByteArray *pdf, const PdfOptions &o)
{
    const QDateTime created = creationTime();
    QByteArray head = pdf->left(headSize);
    stampQtCreationDate(&head, created);
    pdf->replace(0, head.size(), head);
    const QByteArray update = documentInfoUpdate(pdf->right(tailSize), pdf->size(), o, created);
    pdf->append(update);
    return !update.isEmpty();
}

// Passes what the PDF writer writes on to a file and keeps its start and its end, so that the
// document information can be set without reading the file back.
class TailDevice final : public QIODevice
{
public:
    explicit TailDevice(QIODevice *target)
        : m_target(target)
    { }
    bool isSequential() const override { return true; }
    QByteArray head() const { return m_head; }
    QByteArray tail() const { return m_tail; }
    qint64 written() const { return m_written; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        const qint64 done = m_target->write(data, length);
        if (done > 0) {
            m_written += done;
            if (m_head.size() < headSize)
                m_head.append(data, std::min(qsizetype(done), headSize - m_head.size()));
            m_tail.append(data, qsizetype(done));
            if (m_tail.size() > 2 * tailSize)
                m_tail.remove(0, m_tail.size() - tailSize);
        }
        return done;
    }

private:
    QIODevice *m_target;
    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_written = 0;
};

QPageLayout layoutFor(const PreparedPage &p)
{
    const QSizeF mm(p.paperWidth, p.paperHeight);
    const bool landscape = mm.width() > mm.height();
    const QPageSize size(landscape ? mm.transposed() : mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

PreparedPage reducedPictures(const PreparedPage &page)
{
    PreparedPage copy = page;
    for (PreparedItem &it : copy.items) {
        if (it.kind != PreparedItem::Image || it.details().image.isNull())
            continue;
        const QImage &image = it.details().image;
        const QSize target = it.details().imageRect.size().toSize();
        if (target.width() > 0 && target.height() > 0 && target.width() < image.width()) {
            QImage smaller = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            it.edit().image = std::move(smaller);
        }
    }
    return copy;
}

} // namespace

bool exportPdf(const PreparedReport &report, QByteArray *pdf, const PdfOptions &options, QString *error)
{
    if (report.pages.empty()) {
        if (error)
            *error = u"the report has no pages"_s;
        return false;
    }
    QBuffer buffer(pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        const StableHashOrder stableOrder;
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setCreator(options.creator);
        writer.setTitle(options.title);
        writer.setPageLayout(layoutFor(report.pages.front()));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = u"cannot start the PDF"_s;
            return false;
        }
        for (std::size_t i = 0; i < report.pages.size(); ++i) {
            const PreparedPage &page = report.pages[i];
            if (i > 0) {
                writer.setPageLayout(layoutFor(page));
                writer.newPage();
            }
            const QRectF target(0, 0, writer.width(), writer.height());
            if (options.enhanced)
                paintPage(&painter, page, target);
            else
                paintPage(&painter, reducedPictures(page), target);
        }
        painter.end();
    }
    buffer.close();
    addDocumentInfo(pdf, options);
    return true;
}

bool exportPdf(const PreparedReport &report, const QString &path, const PdfOptions &options, QString *error)
{
    QByteArray pdf;
    if (!exportPdf(report, &pdf, options, error))
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size() || !f.commit()) {
        if (error)
            *error = u"cannot write %1: %2"_s.arg(path, f.errorString());
        return false;
    }
    return true;
}

PdfStream::PdfStream(const QString &path, const PdfOptions &options, std::size_t capacity)
    : m_path(path)
    , m_options(options)
    , m_capacity(std::max<std::size_t>(1, capacity))
    , m_thread([this] { run(); })
{ }

PdfStream::~PdfStream()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_commit) {
            m_closed = true;
            m_queue.clear(); // never closed: the file is abandoned, nothing more is drawn
        }
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool PdfStream::add(PreparedPage &&page)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_failed || m_queue.size() < m_capacity; });
    if (m_failed || m_closed)
        return false;
    m_queue.push_back(std::move(page));
    m_peak = std::max(m_peak, m_queue.size());
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void PdfStream::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_commit = true;
    }
    m_changed.notify_all();
}

bool PdfStream::finish(QString *error)
{
    close();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    if (m_failed && error)
        *error = m_error;
    return !m_failed;
}

QString PdfStream::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::size_t PdfStream::peakQueued() const
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

void PdfStream::preloadFonts(std::vector<FontSpec> fonts)
{
    {
        std::lock_guard lock(m_mutex);
        m_fonts.insert(m_fonts.end(), fonts.begin(), fonts.end());
    }
    m_changed.notify_all();
}

bool PdfStream::take(PreparedPage *page)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closed || !m_queue.empty() || !m_fonts.empty(); });
        if (!m_queue.empty() || m_closed)
            break;
        // Nothing to draw yet: the fonts to come are loaded meanwhile (the thread keeps them).
        const std::vector<FontSpec> fonts = std::exchange(m_fonts, {});
        lock.unlock();
        for (const FontSpec &font : fonts)
            QFontMetricsF(font.toQFont()).height();
        lock.lock();
    }
    if (m_queue.empty())
        return false;
    *page = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void PdfStream::run()
{
    const auto fail = [this](const QString &text) {
        {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            m_error = text;
            m_queue.clear();
        }
        m_changed.notify_all();
    };
    PreparedPage page;
    if (!take(&page)) {
        fail(u"the report has no pages"_s);
        return;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(u"cannot write %1: %2"_s.arg(m_path, file.errorString()));
        return;
    }
    TailDevice device(&file);
    device.open(QIODevice::WriteOnly);
    {
        // Set up exactly as exportPdf() does, so that both give the same document.
        const StableHashOrder stableOrder;
        QPdfWriter writer(&device);
        writer.setResolution(1200);
        writer.setCreator(m_options.creator);
        writer.setTitle(m_options.title);
        writer.setPageLayout(layoutFor(page));
        QPainter painter;
        if (!painter.begin(&writer)) {
            fail(u"cannot start the PDF"_s);
            return;
        }
        for (bool first = true;; first = false) {
            if (!first) {
                writer.setPageLayout(layoutFor(page));
                writer.newPage();
            }
            const QRectF target(0, 0, writer.width(), writer.height());
            if (m_options.enhanced)
                paintPage(&painter, page, target);
            else
                paintPage(&painter, reducedPictures(page), target);
            page = PreparedPage();
            if (!take(&page))
                break;
        }
        painter.end();
    }
    bool commit = false;
    {
        std::lock_guard lock(m_mutex);
        commit = m_commit;
    }
    if (!commit)
        return; // abandoned: the temporary file goes with `file`
    const QDateTime created = creationTime();
    QByteArray head = device.head();
    stampQtCreationDate(&head, created);
    const QByteArray update = documentInfoUpdate(device.tail(), device.written(), m_options, created);
    const bool headWritten
        = head == device.head() || (file.seek(0) && file.write(head) == head.size() && file.seek(device.written()));
    if (!headWritten || file.write(update) != update.size() || !file.commit())
        fail(u"cannot write %1: %2"_s.arg(m_path, file.errorString()));
}

} // namespace quor::report
