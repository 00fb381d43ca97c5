#pragma once

#include <quor/terminal/terminalscreen.h>

#include <QAbstractScrollArea>
#include <QPoint>
#include <QStringList>

class PtySession;
class QTimer;

// A terminal in a widget: runs a command line on a pseudo-terminal, shows its screen with colours,
// bold, underline, reverse and the cursor, sends it the keys typed (cursor, function and control
// keys included) and the text pasted, lets the mouse select and copy text, keeps a scroll-back
// and gives the session its size whenever the widget's size changes. A command that cannot
// start and a session that ends are written into the terminal's own text, and the widget stays
// usable: start() may be called again at any time.
class TerminalWidget final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalWidget)

public:
    enum class Bell { None, Visual, Audible };

    explicit TerminalWidget(QWidget *parent = nullptr);
    ~TerminalWidget() override;

    // Ends the running session (if any) and starts `commandLine` (program and arguments) with
    // TERM set to `terminalType`. False when the program could not be started; the reason is then
    // on the screen and in `error`.
    bool start(const QStringList &commandLine, const QString &terminalType, QString *error = nullptr);
    // Hangs up on the running session.
    void stop();
    bool running() const;
    // The process of the running session, or -1.
    qint64 processId() const;

    void setTerminalFont(const QFont &font);
    QFont terminalFont() const { return m_font; }
    void setColors(
        const QColor &foreground, const QColor &background, const QColor &cursor, const QList<QColor> &palette = {});
    void setUtf8(bool on) { m_screen.setUtf8(on); }
    void setScrollbackLines(int lines);
    void setBell(Bell bell) { m_bell = bell; }
    // The Backspace key sends BS (0x08) instead of DEL (0x7F).
    void setBackspaceSendsBs(bool on) { m_backspaceBs = on; }
    // The Return key sends CR LF instead of CR.
    void setEnterSendsCrLf(bool on) { m_enterCrLf = on; }

    // The widget size that shows `columns` by `rows` cells.
    QSize sizeForTerminal(int columns, int rows) const;
    int columns() const { return m_screen.columns(); }
    int rows() const { return m_screen.rows(); }
    const TerminalScreen &screen() const { return m_screen; }
    // Lines of scroll-back shown above the screen (0: the view follows the screen).
    int scrollOffset() const;

    QString selectedText() const;
    void copy();
    void paste();

Q_SIGNALS:
    // The session ended or could not start; `message` is the text shown in the terminal.
    void sessionEnded(const QString &message);
    void titleChanged(const QString &title);

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void received(const QByteArray &bytes);
    void showNotice(const QString &text);
    void scheduleUpdate();
    void updateScrollBar();
    void fitToViewport();
    QPoint cellAt(QPoint position) const; // (column, line) in the screen's line numbering
    bool forwardMouse(QMouseEvent *event) const;
    void sendMouse(QMouseEvent *event, bool pressed);

    TerminalScreen m_screen;
    PtySession *m_session = nullptr;
    QFont m_font;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    Bell m_bell = Bell::Visual;
    bool m_backspaceBs = false;
    bool m_enterCrLf = false;
    bool m_flash = false;
    QTimer *m_repaint = nullptr;
    QPoint m_selectionAnchor;
    QPoint m_selectionEnd;
    bool m_hasSelection = false;
    bool m_selecting = false;
    quint64 m_scrolledOff = 0; // the screen's count when the scroll bar was last set
};
