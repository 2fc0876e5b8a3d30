// Build-time tool: writes the icon theme sizes of one square icon.
//   ScaleIcon SOURCE.png OUTDIR SIZE...  ->  OUTDIR/SIZExSIZE/apps/<name of SOURCE>.png
// Enlarging repeats pixels by a whole factor first and only then smooths down, so a small
// drawn icon stays crisp instead of turning into a blur.
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cstdio>
#include <cstdlib>

static QImage Scaled(const QImage& Source, int Size) {
    if (Size == Source.width()) return Source;
    QImage Image = Source;
    if (Size > Source.width()) {
        const int Factor = (Size + Source.width() - 1) / Source.width();
        Image = Image.scaled(Source.width() * Factor, Source.height() * Factor,
                             Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (Image.width() == Size) return Image;
    }
    return Image.scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE.png OUTDIR SIZE...\n", argv[0]);
        return 2;
    }
    const QString SourcePath = QString::fromLocal8Bit(argv[1]);
    QImage Source(SourcePath);
    if (Source.isNull() || Source.width() != Source.height()) {
        std::fprintf(stderr, "%s: not a square image\n", argv[1]);
        return 1;
    }
    // Smoothing needs premultiplied alpha, else transparent pixels bleed their colour.
    Source = Source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QString Name = QFileInfo(SourcePath).fileName();
    for (int I = 3; I < argc; ++I) {
        const int Size = std::atoi(argv[I]);
        if (Size <= 0) {
            std::fprintf(stderr, "bad size: %s\n", argv[I]);
            return 2;
        }
        const QString Dir =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(Size);
        const QString Out = Dir + QLatin1Char('/') + Name;
        if (!QDir().mkpath(Dir) ||
            !Scaled(Source, Size).convertToFormat(QImage::Format_ARGB32).save(Out, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(Out));
            return 1;
        }
    }
    return 0;
}
