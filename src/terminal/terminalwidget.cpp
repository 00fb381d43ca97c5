/*
 * Hosts a terminal session in a scroll area: key presses, mouse events and pastes go through the
 * TerminalScreen, or straight to the PtySession, and the screen's output callback writes the bytes
 * it produces to the session. Bytes from the session go into the screen and then schedule a
 * repaint. A 16 ms single-shot timer merges bursts of output into one paint and one scroll bar
 * update. The vertical scroll bar's maximum is the scrollback size, and its distance from the
 * maximum is the scroll offset that painting and cell mapping both use. A session must be started
 * with start(), and stop() hangs it up without posting a notice.
 */
#include <quor/terminal/terminalwidget.h>

#include <quor/terminal/ptysession.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// Maps Qt's Shift, Alt and Control to the matching VTerm bits and ignores any other modifier, so
// Shift+Control gives VTERM_MOD_SHIFT|VTERM_MOD_CTRL.
VTermModifier modifiersOf(Qt::KeyboardModifiers modifiers)
{
    int mod = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        mod |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        mod |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        mod |= VTERM_MOD_CTRL;
    return VTermModifier(mod);
}

VTermKey vtermKeyOf(int key)
{
    // Only keys with their own VTerm code are named here; printable keys fall through to
    // VTERM_KEY_NONE and are handled as text by keyPressEvent.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    // Qt numbers F1 to F35 in sequence, so F5 gives VTERM_KEY_FUNCTION(5).
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return VTERM_KEY_NONE;
}

} // namespace

TerminalWidget::TerminalWidget(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_screen(24, 80)
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    // Each paint fills the whole viewport, either with cells or with the window color, so Qt need
    // not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);

    // Bytes the screen produces for keys, mouse reports and replies go to the session; with no
    // session they are dropped.
    m_screen.output = [this](const char *bytes, size_t length) {
        if (m_session)
            m_session->write(bytes, length);
    };
    m_screen.bell = [this] {
        if (m_bell == Bell::Audible) {
            QApplication::beep();
        } else if (m_bell == Bell::Visual) {
            m_flash = true;
            viewport()->update();
            // A visual bell inverts the screen for 100 ms; a bell during the flash starts a second
            // timer but only sets the same flag again.
            QTimer::singleShot(100, this, [this] {
                m_flash = false;
                viewport()->update();
            });
        }
    };
    m_screen.titleChanged = [this](const QString &title) { Q_EMIT titleChanged(title); };

    // Output is painted at most once a frame however fast it comes.
    m_repaint = new QTimer(this);
    m_repaint->setSingleShot(true);
    m_repaint->setInterval(16);
    connect(m_repaint, &QTimer::timeout, this, [this] {
        updateScrollBar();
        viewport()->update();
    });

    // setTerminalFont sets the cell size and the screen's rows and columns, so it must come after
    // the callbacks and the timer are set up.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setTerminalFont(font);
}

TerminalWidget::~TerminalWidget()
{
    // Hangs up a running session; the session is a child QObject, so Qt deletes it along with the
    // widget.
    stop();
}

bool TerminalWidget::start(const QStringList &commandLine, const QString &terminalType, QString *error)
{
    stop();
    // stop() has already hung up a running session, so the old one is deleted before the new one
    // is made.
    delete m_session;
    m_session = new PtySession(this);
    connect(m_session, &PtySession::received, this, &TerminalWidget::received);
    // Only an unplanned end of the session posts a notice, because stop() disconnects this handler
    // first.
    connect(m_session, &PtySession::finished, this, [this](int, const QString &description) {
        showNotice(QStringLiteral("Session ended (%1).").arg(description));
    });
    QString reason;
    // The session starts at the screen's current size, so the program sees the right dimensions
    // from its first byte.
    if (!m_session->start(commandLine, m_screen.rows(), m_screen.columns(), terminalType, &reason)) {
        const QString program = commandLine.isEmpty() ? QString() : commandLine.first();
        const QString text = QStringLiteral("The session command could not be started: %1: %2").arg(program, reason);
        if (error)
            *error = text;
        // The failure is shown inside the terminal as well as returned through error, when error
        // is given.
        showNotice(text);
        return false;
    }
    return true;
}

void TerminalWidget::stop()
{
    if (m_session && m_session->running()) {
        // The end of a session stopped on purpose needs no notice.
        disconnect(m_session, &PtySession::finished, this, nullptr);
        m_session->hangUp();
    }
}

bool TerminalWidget::running() const
{
    return m_session && m_session->running();
}

qint64 TerminalWidget::processId() const
{
    // -1 means no running session.
    return running() ? qint64(m_session->processId()) : -1;
}

void TerminalWidget::showNotice(const QString &text)
{
    // Resets attributes, starts a new line and shows the text in reverse video between brackets,
    // then resets again.
    const QString line = QStringLiteral("\x1b[0m\r\n\x1b[7m[%1]\x1b[0m\r\n").arg(text);
    // The notice is encoded to match the screen's current mode, so it decodes correctly in both
    // UTF-8 and Latin-1 modes.
    m_screen.write(m_screen.utf8() ? line.toUtf8() : line.toLatin1());
    scheduleUpdate();
    // Emitted both when a session ends and when one could not be started.
    Q_EMIT sessionEnded(text);
}

void TerminalWidget::received(const QByteArray &bytes)
{
    m_screen.write(bytes);
    scheduleUpdate();
}

void TerminalWidget::scheduleUpdate()
{
    // Only an idle timer is started, so 100 chunks of output within 16 ms lead to one repaint and
    // not 100.
    if (!m_repaint->isActive())
        m_repaint->start();
}

void TerminalWidget::setTerminalFont(const QFont &font)
{
    m_font = font;
    m_font.setStyleHint(QFont::TypeWriter);
    m_font.setFixedPitch(true);
    m_font.setKerning(false);
    const QFontMetrics metrics(m_font);
    // The cell width is the advance of 'M', and std::max keeps both cell sizes at least 1 because
    // fitToViewport and cellAt divide by them.
    m_cellWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_cellHeight = std::max(1, metrics.height());
    m_ascent = metrics.ascent();
    fitToViewport();
    viewport()->update();
}

void TerminalWidget::setColors(
    const QColor &foreground, const QColor &background, const QColor &cursor, const QList<QColor> &palette)
{
    m_screen.setColors(foreground, background, cursor, palette);
    viewport()->update();
}

void TerminalWidget::setScrollbackLines(int lines)
{
    m_screen.setScrollbackLimit(lines);
    updateScrollBar();
}

QSize TerminalWidget::sizeForTerminal(int columns, int rows) const
{
    const int frame = 2 * frameWidth();
    // Room for the scroll bar and for both sides of the frame is added, so an 80 by 24 request
    // gives a viewport of exactly 80 by 24 cells.
    return QSize(columns * m_cellWidth + verticalScrollBar()->sizeHint().width() + frame, rows * m_cellHeight + frame);
}

int TerminalWidget::scrollOffset() const
{
    // 0 means the live screen is in view; a larger number is how many lines the view has been
    // scrolled back.
    return verticalScrollBar()->maximum() - verticalScrollBar()->value();
}

void TerminalWidget::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    // Read before setRange moves the maximum; a view that was at the bottom stays at the bottom.
    const bool following = bar->value() == bar->maximum();
    // A view scrolled back stays on its lines while output pushes more lines above the screen.
    const int scrolled = int(std::min<quint64>(m_screen.linesScrolledOff() - m_scrolledOff, 1u << 30));
    m_scrolledOff = m_screen.linesScrolledOff();
    const int offset = scrollOffset() + scrolled;
    bar->setRange(0, m_screen.scrollbackLines());
    bar->setPageStep(m_screen.rows());
    // Example: a view 5 lines back, after 3 more lines have scrolled off, gets an offset of 8 and
    // a value of the new maximum minus 8, so the same lines stay in view.
    bar->setValue(following ? bar->maximum() : std::max(0, bar->maximum() - offset));
}

void TerminalWidget::fitToViewport()
{
    // Whole cells only: a 645 px viewport with 8 px cells gives 80 columns, and the widths never
    // go below MinimumColumns columns or 1 row.
    const int columns = std::max(TerminalScreen::MinimumColumns, viewport()->width() / m_cellWidth);
    const int rows = std::max(1, viewport()->height() / m_cellHeight);
    if (columns == m_screen.columns() && rows == m_screen.rows())
        return;
    m_screen.resize(rows, columns);
    // The PTY is resized along with the screen so that the program is told about the new size.
    if (m_session)
        m_session->resize(rows, columns);
    updateScrollBar();
}

void TerminalWidget::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    fitToViewport();
}

// The scroll position is read again in paintEvent through scrollOffset(), so a repaint is all that
// is needed.
void TerminalWidget::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TerminalWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    TerminalScreen::PaintOptions options;
    options.font = m_font;
    options.cellWidth = m_cellWidth;
    options.cellHeight = m_cellHeight;
    options.ascent = m_ascent;
    options.scrollOffset = scrollOffset();
    options.cursorShown = hasFocus();
    if (m_hasSelection) {
        options.selectionFrom = m_selectionAnchor;
        options.selectionTo = m_selectionEnd;
        // The anchor may lie after the end when the drag went up or left, so the two are put in
        // reading order for painting.
        if (options.selectionTo.y() < options.selectionFrom.y()
            || (options.selectionTo.y() == options.selectionFrom.y()
                && options.selectionTo.x() < options.selectionFrom.x()))
            std::swap(options.selectionFrom, options.selectionTo);
    }
    m_screen.paint(painter, options);
    // Damage is cleared only after a full paint, so changes made between paints are all shown
    // together.
    m_screen.clearDamage();

    const QRect used(0, 0, m_screen.columns() * m_cellWidth, m_screen.rows() * m_cellHeight);
    // Pixels left over beyond the last whole cell are filled with the window color, because the
    // viewport is opaque.
    const QRegion rest = QRegion(viewport()->rect()).subtracted(used);
    for (const QRect &r : rest)
        painter.fillRect(r, palette().color(QPalette::Window));
    // Without the focus the cursor is an outline.
    if (!hasFocus() && m_screen.cursorVisible() && options.scrollOffset == 0) {
        const QPoint c = m_screen.cursor();
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(c.x() * m_cellWidth, c.y() * m_cellHeight, m_cellWidth - 1, m_cellHeight - 1);
    }
    if (m_flash) {
        // Difference mode with white inverts every cell's color for the flash.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(used, Qt::white);
    }
}

bool TerminalWidget::focusNextPrevChild(bool)
{
    // Refusing focus changes lets Tab and Backtab reach keyPressEvent.
    return false; // Tab belongs to the session
}

void TerminalWidget::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is removed so that keypad keys match the plain modifier checks below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // Control+Shift must be exact; with Alt added, C and V go to the session.
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if (ctrlShift && key == Qt::Key_C) {
        copy();
        return;
    }
    if ((ctrlShift && key == Qt::Key_V) || (mods == Qt::ShiftModifier && key == Qt::Key_Insert)) {
        paste();
        return;
    }
    if (mods == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        QScrollBar *bar = verticalScrollBar();
        // Shift+PageUp/PageDown scroll by a page less one line, at least 1, and these shortcuts
        // work even without a session.
        bar->setValue(bar->value() + (key == Qt::Key_PageUp ? -1 : 1) * std::max(1, rows() - 1));
        return;
    }
    if (!running()) {
        // Ignored so that the parent widget can handle the key.
        event->ignore();
        return;
    }

    // Any key sent to the session brings the view back to the live screen.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    const VTermModifier mod = modifiersOf(mods);
    // When m_enterCrLf is set, a plain Enter writes CR LF directly and bypasses the screen's key
    // encoding.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_enterCrLf && mods == Qt::NoModifier) {
        m_session->write("\r\n", 2);
        return;
    }
    if (key == Qt::Key_Backspace && m_backspaceBs && mods == Qt::NoModifier) {
        m_session->write("\b", 1);
        return;
    }
    const VTermKey vkey = vtermKeyOf(key);
    if (vkey != VTERM_KEY_NONE) {
        // Qt reports Shift+Tab as Backtab, so the Shift modifier is added back before the screen
        // encodes the key.
        m_screen.key(vkey, key == Qt::Key_Backtab ? VTermModifier(mod | VTERM_MOD_SHIFT) : mod);
        return;
    }
    // Control with a letter or one of @[\]^_ is the control character of that key.
    if ((mods & Qt::ControlModifier) && key >= Qt::Key_At && key <= Qt::Key_Underscore) {
        // Letters are lowered and Shift is removed, so Ctrl+Shift+A is sent like Ctrl+A.
        m_screen.character(
            uint32_t(key == Qt::Key_At ? '@' : QChar(key).toLower().unicode()), VTermModifier(mod & ~VTERM_MOD_SHIFT));
        return;
    }
    const QString text = event->text();
    if (text.isEmpty()) {
        event->ignore();
        return;
    }
    // Only Alt is passed on, because Shift and Control are already part of the text Qt produced.
    const VTermModifier textMod = VTermModifier(mod & VTERM_MOD_ALT);
    for (const char32_t c : text.toUcs4()) {
        // Control characters and DEL that are already in the text are written to the session as
        // raw bytes.
        if (c < 0x20 || c == 0x7f) {
            const char byte = char(c);
            m_session->write(&byte, 1);
        } else {
            m_screen.character(c, textMod);
        }
    }
}

QPoint TerminalWidget::cellAt(QPoint position) const
{
    // Positions outside the grid are clamped to the nearest edge cell, so a drag past the edge
    // still selects to the edge.
    const int column = std::clamp(position.x() / m_cellWidth, 0, m_screen.columns() - 1);
    const int row = std::clamp(position.y() / m_cellHeight, 0, m_screen.rows() - 1);
    // The row is shifted by the scroll offset; with 10 lines scrolled back, pixel row 2 gives row
    // -8.
    return QPoint(column, row - scrollOffset());
}

bool TerminalWidget::forwardMouse(QMouseEvent *event) const
{
    // Shift keeps selection with the mouse even when the host asked for the mouse.
    return running() && m_screen.mouseReporting() && !(event->modifiers() & Qt::ShiftModifier) && scrollOffset() == 0;
}

void TerminalWidget::sendMouse(QMouseEvent *event, bool pressed)
{
    const QPoint cell = cellAt(event->position().toPoint());
    const VTermModifier mod = modifiersOf(event->modifiers());
    // The position is sent first, so the button event is reported at the cell under the mouse.
    m_screen.mouseMove(cell.y(), cell.x(), mod);
    const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2 : 3;
    if (event->button() != Qt::NoButton)
        m_screen.mouseButton(button, pressed, mod);
}

void TerminalWidget::mousePressEvent(QMouseEvent *event)
{
    if (forwardMouse(event)) {
        sendMouse(event, true);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // A press only sets the anchor; m_hasSelection stays false until the mouse reaches another
        // cell.
        m_selectionAnchor = m_selectionEnd = cellAt(event->position().toPoint());
        m_hasSelection = false;
        m_selecting = true;
        viewport()->update();
    } else if (event->button() == Qt::MiddleButton && running()) {
        // A middle click pastes the system's selection buffer, as X11 terminals do.
        const QString text = QApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty())
            m_screen.paste(text);
    }
}

void TerminalWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (forwardMouse(event)) {
        sendMouse(event, false);
        return;
    }
    if (!m_selecting)
        return;
    m_selectionEnd = cellAt(event->position().toPoint());
    // Once the drag has left the anchor cell, the selection stays even if it comes back to that
    // cell.
    m_hasSelection = m_selectionEnd != m_selectionAnchor || m_hasSelection;
    viewport()->update();
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (forwardMouse(event)) {
        sendMouse(event, false);
        return;
    }
    if (!m_selecting)
        return;
    m_selecting = false;
    m_selectionEnd = cellAt(event->position().toPoint());
    m_hasSelection = m_hasSelection || m_selectionEnd != m_selectionAnchor;
    QClipboard *clipboard = QApplication::clipboard();
    // The selection is copied to the selection buffer only on platforms that have one.
    if (m_hasSelection && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    viewport()->update();
}

void TerminalWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (forwardMouse(event) || event->button() != Qt::LeftButton)
        return;
    // A double click selects the word under the mouse.
    const QPoint cell = cellAt(event->position().toPoint());
    const QString line = m_screen.lineText(cell.y());
    auto inWord = [&](int i) { return i >= 0 && i < line.size() && !line.at(i).isSpace(); };
    if (!inWord(cell.x()))
        return;
    int first = cell.x();
    int last = cell.x();
    // Example: on "ls -la" with the mouse on 'a', first goes back to 3 and last stays at 5, so
    // "-la" is selected.
    while (inWord(first - 1))
        --first;
    while (inWord(last + 1))
        ++last;
    m_selectionAnchor = QPoint(first, cell.y());
    m_selectionEnd = QPoint(last, cell.y());
    m_hasSelection = true;
    m_selecting = false;
    viewport()->update();
}

void TerminalWidget::wheelEvent(QWheelEvent *event)
{
    // A standard notch of 120 units scrolls 3 lines; smaller deltas round toward zero.
    const int steps = event->angleDelta().y() / 40;
    verticalScrollBar()->setValue(verticalScrollBar()->value() - steps);
}

void TerminalWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("Copy"), this, &TerminalWidget::copy);
    // Copy is enabled only with a selection, and paste only while a session is running.
    copyAction->setEnabled(m_hasSelection);
    QAction *pasteAction = menu.addAction(QStringLiteral("Paste"), this, &TerminalWidget::paste);
    pasteAction->setEnabled(running());
    // exec() blocks until the menu closes, so the menu on the stack lives long enough.
    menu.exec(event->globalPos());
}

void TerminalWidget::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // A repaint switches the cursor between the filled form and the outline.
    viewport()->update();
}

void TerminalWidget::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

QString TerminalWidget::selectedText() const
{
    if (!m_hasSelection)
        return {};
    // The anchor and the end are passed as they are, in the order the user dragged.
    return m_screen.textBetween(m_selectionAnchor, m_selectionEnd);
}

void TerminalWidget::copy()
{
    if (m_hasSelection)
        QApplication::clipboard()->setText(selectedText());
}

void TerminalWidget::paste()
{
    const QString text = QApplication::clipboard()->text();
    // Empty clipboard text and pastes without a session are ignored.
    if (!text.isEmpty() && running())
        m_screen.paste(text);
}
