/*
 * Builds and runs the About dialog and opens the readme for the help command. The constructor
 * registers the resources, creates the controls with their design texts, and only then lets the
 * version lookup overwrite three of the labels. The link and the help command both end in
 * dialogs().openUrl, so web pages and local files take the same way out.
 */
#include "ui/about_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/dialogs.h"
#include "ui/picture.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in a function at file scope.
static void initAboutResources()
{
    Q_INIT_RESOURCE(resources);
}

// The extern declaration in the header gives this constant external linkage; a const pointer
// defined without it would be local to this file.
const char* const makerWebAddress = "https://www.vintaro.ru/";

TAboutBox::TAboutBox(QWidget* parent) : TAboutBox(VersionLookup(versionString), parent) {}

TAboutBox::TAboutBox(const VersionLookup& lookup, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    initAboutResources();
    createControls();
    // Must follow createControls, because it writes through the label pointers set there.
    fillFromVersionInfo(lookup);
}

void TAboutBox::createControls()
{
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(319, 324);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(9, 8, 300, 264);
    Panel1->setAutoFillBackground(true);
    QFont small = font();
    small.setPixelSize(11);
    // The panel's children inherit this font, so the size is set once, before the labels are
    // created.
    Panel1->setFont(small);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    // 298 is the panel's width of 300 less the layout margin of 1 on either side.
    ProgramIcon->setFixedSize(298, 128);
    ProgramIcon->setAlignment(Qt::AlignCenter);
    ProgramIcon->setPixmap(picture(QStringLiteral("icons/emblem")).pixmap(QSize(296, 128)));

    ProductName = new QLabel(QStringLiteral("Vintaro tools"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    // Starts from the label's own font, which already has the panel's pixel size, and changes only
    // the weight.
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);

    Version = new QLabel(QStringLiteral("Version 2.0"), Panel1);
    Version->setObjectName(QStringLiteral("Version"));

    Copyright = new QLabel(QStringLiteral(VINTARO_VERSION_LEGAL_COPYRIGHT), Panel1);
    Copyright->setObjectName(QStringLiteral("Copyright"));

    Label1 = new QLabel(QStringLiteral("Программа для оперативной настройки, программирования и тестирования "
                                       "весовых терминалов КМ-740/11Р версии 8.3.*"),
                        Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setFixedWidth(230);

    const QString address = QString::fromLatin1(makerWebAddress);
    // Only the host is shown, without the scheme and the trailing slash.
    QString shown = QUrl(address).host();
    // Passing both values in one arg call fills the markers in a single pass, so a percent
    // sequence in the address is not taken for a marker. Both are escaped because the label parses
    // them as HTML.
    LinkLabel1 = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:#000080; text-decoration:underline;\">%2</a>")
                                .arg(address.toHtmlEscaped(), shown.toHtmlEscaped()),
                            Panel1);
    LinkLabel1->setObjectName(QStringLiteral("LinkLabel1"));
    LinkLabel1->setTextFormat(Qt::RichText);
    LinkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, QLabel emits linkActivated instead of opening the address itself;
    // LinkLabel1LinkClick depends on that signal.
    LinkLabel1->setOpenExternalLinks(false);
    LinkLabel1->setCursor(Qt::PointingHandCursor);
    connect(LinkLabel1, &QLabel::linkActivated, this, [this] { LinkLabel1LinkClick(); });

    auto* text = new QVBoxLayout;
    text->setContentsMargins(12, 6, 12, 6);
    text->setSpacing(2);
    text->addWidget(ProductName);
    text->addWidget(Version);
    text->addWidget(Copyright);
    text->addSpacing(3);
    text->addWidget(Label1);
    // The stretch takes up the spare height and keeps the link at the bottom of the panel.
    text->addStretch(1);
    text->addWidget(LinkLabel1);

    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(ProgramIcon);
    panelLayout->addLayout(text, 1);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Centred by hand in the fixed width: (319 - 75) / 2 = 122. A new dialog or button width needs
    // a new x.
    OKButton->setGeometry(122, 284, 75, 27);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Labels whose string the lookup does not find keep their design texts.
void TAboutBox::fillFromVersionInfo(const VersionLookup& lookup)
{
    // With no lookup, all three labels keep their design texts.
    if (!lookup)
        return;
    if (const auto name = lookup(QStringLiteral("ProductName")))
        ProductName->setText(*name);
    // Only the number comes from the lookup, so the prefix is added again: "2.0.1" is shown as
    // "Version 2.0.1".
    if (const auto version = lookup(QStringLiteral("FileVersion")))
        Version->setText(QStringLiteral("Version ") + *version);
    if (const auto copyright = lookup(QStringLiteral("LegalCopyright")))
        Copyright->setText(*copyright);
}

void TAboutBox::LinkLabel1LinkClick()
{
    // The address is fixed here, not taken from the label.
    dialogs().openUrl(QUrl(QString::fromLatin1(makerWebAddress)));
}

// Centres the dialog on the primary screen at each show, so a position the user dragged it to is
// not kept when it is shown again. Centring uses the area left free by taskbars, and the outer
// frame, since move() positions the frame of a window and not its contents.
void TAboutBox::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    OKButton->setFocus();
    QDialog::showEvent(event);
}

bool openHelpFile()
{
    const QString name = QStringLiteral("readme.txt");
    // The current folder first, then beside the executable, then where the
    // Linux package installs the guide (<prefix>/share/doc/vintaro-tools).
    const QDir exeDir(QCoreApplication::applicationDirPath());
    const QString candidates[] = {
        QDir::current().filePath(name),
        exeDir.filePath(name),
        exeDir.filePath(QStringLiteral("../share/doc/vintaro-tools/") + name),
    };
    // Declared outside the loop because it carries the result: the first candidate that is a file,
    // or the last one tried. The test after the loop tells the two apart. A folder with the right
    // name is passed over.
    QFileInfo file;
    for (const QString& path : candidates) {
        file = QFileInfo(path);
        if (file.isFile())
            break;
    }
    if (!file.isFile())
        return false;
    dialogs().openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
    return true;
}
