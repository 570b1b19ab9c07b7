#!/usr/bin/python3
"""Typesets text-only PDFs of several kinds with other people's tools, the same on every run.

    make_kinds.py OUT_DIR [PAGES] [KIND ...]

Writes OUT_DIR/KIND.pdf for each kind (all of them when none is named), each of exactly PAGES
pages (300 unless given), and prints one line per file: the kind, then what it is made of.
Kinds differ in the program that wrote the PDF, the font technology, the page size and the
layout, which are what the time of text extraction depends on:

  groff-ps2pdf     groff -ms through PostScript and Ghostscript's ps2pdf: embedded Type 1
                   (CFF) Times, US Letter, one column, a heading and five paragraphs a page
  gropdf-2col      groff's own PDF writer (groff -Tpdf): Helvetica 9 pt not embedded (base 14
                   Type 1), A4, two columns
  cairo-ttf        pango and cairo (pycairo): embedded TrueType DejaVu Serif, A5, one text block
                   a page with accented words (UTF-8 beyond ASCII)
  ps-table         PostScript written word by word, through ps2pdf: a table of 36 rows and 7
                   columns a page, figures in a monospaced face beside words in a sans-serif one
                   (embedded Type 1 (CFF) Nimbus), A4 landscape
"""
import os
import random
import subprocess
import sys
import tempfile

WORDS = ("the of and to in is that for it as with was on be by at this from or an are not "
         "document page reader extraction layout column paragraph section figure table note "
         "calendar window system helper request result line process thread module library "
         "straightforward measurement interpretation configuration responsibility").split()
ACCENTED = ("café naïve résumé Größe Übergang façade señor déjà vu Ærøskøbing smørrebrød "
            "crème brûlée Zürich Łódź Škoda œuvre ﬁnal ﬂow").split()
KINDS = ("groff-ps2pdf", "gropdf-2col", "cairo-ttf", "ps-table")


def sentence(rng, n, words=WORDS):
    return " ".join(rng.choice(words) for _ in range(n)) + "."


def run(args, **kw):
    subprocess.run(args, check=True, **kw)


def groff_ps2pdf(out, pages, tmp):
    rng = random.Random(7)
    ms = []
    for page in range(1, pages + 1):
        if page > 1:
            ms.append(".bp")
        ms.append(f".NH\nSection {page}")
        for _ in range(5):
            ms.append(".PP\n" + sentence(rng, 95))
    src = os.path.join(tmp, "a.ms")
    with open(src, "w") as f:
        f.write("\n".join(ms) + "\n")
    ps = subprocess.run(["groff", "-ms", "-Tps", "-dpaper=letter", "-P-pletter", src],
                        check=True, capture_output=True).stdout
    run(["ps2pdf", "-sPAPERSIZE=letter", "-", out], input=ps)
    return "groff -ms -Tps | ps2pdf; embedded Type 1C Times; Letter; 1 column"


def gropdf_2col(out, pages, tmp):
    rng = random.Random(11)
    ms = [".nr PS 9", ".nr VS 11", ".fam H", ".nr HM 2c", ".nr FM 2c", ".2C"]
    for page in range(1, pages + 1):
        if page > 1:
            ms.append(".bp")
        ms.append(f".SH\nPart {page}: notes on the {rng.choice(WORDS)} {rng.choice(WORDS)}")
        for _ in range(7):
            ms.append(".PP\n" + sentence(rng, 90))
    src = os.path.join(tmp, "b.ms")
    with open(src, "w") as f:
        f.write("\n".join(ms) + "\n")
    with open(out, "wb") as f:
        run(["groff", "-ms", "-Tpdf", "-dpaper=a4", "-P-pa4", src], stdout=f)
    return "groff -ms -Tpdf (gropdf); Helvetica Type 1, not embedded; A4; 2 columns"


def cairo_ttf(out, pages, tmp):
    import gi
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    import cairo
    from gi.repository import Pango, PangoCairo

    rng = random.Random(13)
    width, height, margin = 420, 595, 42  # A5 in points
    surface = cairo.PDFSurface(out, width, height)
    cr = cairo.Context(surface)
    for _ in range(pages):
        text = " ".join(sentence(rng, 60, WORDS * 4 + ACCENTED) for _ in range(6))
        layout = PangoCairo.create_layout(cr)
        layout.set_font_description(Pango.FontDescription.from_string("DejaVu Serif 9.5"))
        layout.set_width((width - 2 * margin) * Pango.SCALE)
        layout.set_wrap(Pango.WrapMode.WORD)
        layout.set_text(text, -1)
        cr.move_to(margin, margin)
        PangoCairo.show_layout(cr, layout)
        cr.show_page()
    surface.finish()
    return "pango + cairo; embedded TrueType DejaVu Serif; A5; 1 text block, accented words"


def ps_table(out, pages, tmp):
    rng = random.Random(17)

    def ps_string(s):
        return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"

    lines = ["%!PS-Adobe-3.0", "%%Pages: " + str(pages),
             "<< /PageSize [842 595] >> setpagedevice",
             "/W /NimbusSans-Regular findfont 9 scalefont def",
             "/B /NimbusSans-Bold findfont 10 scalefont def",
             "/C /NimbusMonoPS-Regular findfont 9 scalefont def",
             "/t { moveto show } bind def"]
    columns = [60, 160, 280, 380, 480, 600, 700]
    for page in range(1, pages + 1):
        lines.append(f"%%Page: {page} {page}")
        lines.append("B setfont")
        lines.append(f"{ps_string('Table ' + str(page) + ': ' + sentence(rng, 6))} 60 550 t")
        for k, x in enumerate(columns):
            lines.append(f"{ps_string(rng.choice(WORDS).capitalize())} {x} 525 t")
        for row in range(36):
            y = 505 - row * 13
            for k, x in enumerate(columns):
                if k in (0, 3):
                    cell, font = rng.choice(WORDS), "W"
                elif k == 6:
                    cell, font = " ".join(rng.choice(WORDS) for _ in range(3)), "W"
                else:
                    cell, font = f"{rng.uniform(-9999, 99999):,.2f}", "C"
                lines.append(f"{font} setfont {ps_string(cell)} {x} {y} t")
        lines.append("showpage")
    lines.append("%%EOF")
    src = os.path.join(tmp, "d.ps")
    with open(src, "w") as f:
        f.write("\n".join(lines) + "\n")
    run(["ps2pdf", "-dAutoRotatePages=/None", src, out])
    return "PostScript | ps2pdf; embedded Type 1C Nimbus Sans and Mono; A4 landscape; table"


def page_count(path):
    info = subprocess.run(["pdfinfo", path], check=True, capture_output=True, text=True).stdout
    return int(next(l.split()[1] for l in info.splitlines() if l.startswith("Pages:")))


def main():
    out_dir = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    kinds = sys.argv[3:] or KINDS
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for kind in kinds:
            out = os.path.join(out_dir, kind + ".pdf")
            what = globals()[kind.replace("-", "_")](out, pages, tmp)
            got = page_count(out)
            if got != pages:
                sys.exit(f"{kind}: {got} pages, not {pages} (the text overflowed a page)")
            print(f"{kind}\t{what}")


if __name__ == "__main__":
    main()
