#!/usr/bin/env python3
"""Writes the demo materials' RTF documents (demo/documents/) and pictures.

The documents are laid out the way the common word processors write them,
so the station's views see what real materials look like:
  - variant 0: Word style: \\ansicpg1252, fonts with \\fcharset204, Cyrillic
    as \\'hh escapes of Windows-1251, the picture as {\\*\\shppict{\\pict\\pngblip}};
  - variant 1: WordPad style: \\ansicpg1251, \\fcharset204, \\'hh escapes;
  - variant 2: Word style again, with a table-free bulleted plan;
  - the display sample (TestRTF): TextEdit style, \\uc0\\uN escapes.

Run it from anywhere after changing a text; the build packs the results
(demo/manifest.json) into kim.zult. Needs ImageMagick's `convert` for the
pictures, which are kept in demo/documents/ too.
"""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(HERE, "documents")


def esc_1251(text):
    """Text as Word writes it under a \\fcharset204 font: ASCII as is, the
    rest as \\'hh of its Windows-1251 byte."""
    out = []
    for ch in text:
        if ch in "\\{}":
            out.append("\\" + ch)
        elif ord(ch) < 128:
            out.append(ch)
        else:
            out.append("\\'%02x" % ch.encode("cp1251")[0])
    return "".join(out)


def esc_unicode(text):
    """Text as TextEdit writes it: \\uN with no fallback byte (\\uc0)."""
    out = []
    for ch in text:
        if ch in "\\{}":
            out.append("\\" + ch)
        elif ord(ch) < 128:
            out.append(ch)
        else:
            out.append("\\u%d " % ord(ch))
    return "".join(out)


WORD_HEAD = (
    "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff0\\deff0\\stshfdbch0\\stshfloch0\\stshfhich0"
    "\\deflang1049\\deflangfe1049{\\fonttbl{\\f0\\fswiss\\fcharset204\\fprq2 Arial;}"
    "{\\f1\\froman\\fcharset204\\fprq2 Times New Roman;}}\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red31\\green56\\blue100;\\red192\\green0\\blue0;}\n"
    "{\\*\\generator Microsoft Word 16.0;}\\paperw11906\\paperh16838\\margl1134\\margr850\\margt1134\\margb1134"
    "\\viewkind1\\uc1\n"
)

WORDPAD_HEAD = (
    "{\\rtf1\\ansi\\ansicpg1251\\deff0\\nouicompat\\deflang1049{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}"
    "{\\f1\\fnil\\fcharset204 Times New Roman;}}\n"
    "{\\colortbl ;\\red31\\green56\\blue100;\\red192\\green0\\blue0;}\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \n"
)


class Doc:
    def __init__(self, style):
        self.style = style
        self.parts = [WORD_HEAD if style == "word" else WORDPAD_HEAD]
        # WordPad numbers its colours from 1 without the empty first entry's
        # meaning; both tables put the heading colour at the same place.
        self.heading_cf = 2 if style == "word" else 1
        self.accent_cf = 3 if style == "word" else 2

    def heading(self, text):
        if self.style == "word":
            self.parts.append(
                "\\pard\\plain \\s1\\qc \\li0\\ri0\\sb120\\sa240\\keepn\\widctlpar\\outlinelevel0"
                "\\rtlch\\af0\\afs32 \\ltrch\\b\\f0\\fs32\\cf%d\\lang1049\\langfe1049 %s\\par\n"
                % (self.heading_cf, esc_1251(text)))
        else:
            self.parts.append("\\pard\\qc\\sa240\\cf%d\\b\\f0\\fs32 %s\\cf0\\b0\\par\n"
                              % (self.heading_cf, esc_1251(text)))

    def para(self, text, size=28, bold=False, italic=False, accent=False, align="qj"):
        fmt = "\\b" if bold else ""
        fmt += "\\i" if italic else ""
        fmt += "\\cf%d" % self.accent_cf if accent else ""
        # A control word ends at its delimiting space; plain text needs none.
        fmt += " " if fmt else ""
        if self.style == "word":
            self.parts.append(
                "\\pard\\plain \\%s \\li0\\ri0\\sa120\\sl276\\slmult1\\widctlpar\\rtlch\\af1\\afs%d "
                "\\ltrch\\f1\\fs%d\\lang1049\\langfe1049 {%s%s}\\par\n"
                % (align, size, size, fmt, esc_1251(text)))
        else:
            self.parts.append("\\pard\\%s\\sa120\\sl276\\slmult1\\f1\\fs%d {%s%s}\\par\n"
                              % (align, size, fmt, esc_1251(text)))

    def bullets(self, items, size=28):
        for item in items:
            if self.style == "word":
                self.parts.append(
                    "\\pard\\plain \\ql \\fi-360\\li720\\ri0\\sa60\\widctlpar\\tx720\\rtlch\\af1\\afs%d "
                    "\\ltrch\\f1\\fs%d\\lang2057\\langfe1049 {\\listtext\\pard\\plain \\f1\\fs%d \\'95\\tab}%s\\par\n"
                    % (size, size, size, esc_1251(item)))
            else:
                self.parts.append("\\pard{\\pntext\\f1\\'95\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'95}}"
                                  "\\fi-360\\li720\\sa60\\f1\\fs%d %s\\par\n" % (size, esc_1251(item)))

    def picture(self, png_path, width_twips, height_twips):
        with open(png_path, "rb") as f:
            data = f.read()
        w, h = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        hexdata = data.hex()
        lines = "\n".join(hexdata[i:i + 128] for i in range(0, len(hexdata), 128))
        # Word: the PNG inside \*\shppict, sizes in 0.01 mm (picw) and twips (picwgoal).
        self.parts.append(
            "\\pard\\plain \\qc \\li0\\ri0\\sa120\\widctlpar\\rtlch\\af1 \\ltrch\\f1\\fs28 "
            "{\\*\\shppict{\\pict{\\*\\picprop}\\picscalex100\\picscaley100\\piccropl0\\piccropr0\\piccropt0\\piccropb0"
            "\\picw%d\\pich%d\\picwgoal%d\\pichgoal%d\\pngblip\n%s}}\\par\n"
            % (w * 2646 // 100, h * 2646 // 100, width_twips, height_twips, lines))

    def text(self):
        return "".join(self.parts) + "}\n"


def make_picture(path, scene):
    """Small flat drawings, 16 colours, so the materials stay small."""
    draws = {
        "park": ["-fill", "#bfe3ff", "-draw", "rectangle 0,0 360,150",
                 "-fill", "#6abf69", "-draw", "rectangle 0,150 360,240",
                 "-fill", "#8b5a2b", "-draw", "rectangle 60,90 72,170",
                 "-fill", "#2e8b57", "-draw", "circle 66,80 66,40",
                 "-fill", "#8b5a2b", "-draw", "rectangle 290,100 300,170",
                 "-fill", "#3c9d5d", "-draw", "circle 295,90 295,58",
                 "-fill", "#ffd54f", "-draw", "circle 200,45 200,22",
                 "-fill", "#795548", "-draw", "rectangle 130,175 230,185",
                 "-draw", "rectangle 135,185 141,205", "-draw", "rectangle 220,185 226,205",
                 "-fill", "#e53935", "-draw", "circle 160,150 160,138", "-draw", "rectangle 150,160 170,178",
                 "-fill", "#1e88e5", "-draw", "circle 200,150 200,138", "-draw", "rectangle 190,160 210,178"],
        "kitchen": ["-fill", "#fff3e0", "-draw", "rectangle 0,0 360,240",
                    "-fill", "#8d6e63", "-draw", "rectangle 0,170 360,240",
                    "-fill", "#90caf9", "-draw", "rectangle 230,30 330,110",
                    "-fill", "#ffffff", "-draw", "rectangle 278,30 282,110", "-draw", "rectangle 230,68 330,72",
                    "-fill", "#a1887f", "-draw", "rectangle 40,120 200,132",
                    "-draw", "rectangle 50,132 58,200", "-draw", "rectangle 182,132 190,200",
                    "-fill", "#ef5350", "-draw", "circle 90,108 90,96",
                    "-fill", "#fdd835", "-draw", "circle 130,110 130,100",
                    "-fill", "#43a047", "-draw", "circle 160,110 160,101",
                    "-fill", "#5d4037", "-draw", "circle 110,70 110,52", "-draw", "rectangle 96,88 124,120"],
        "beach": ["-fill", "#81d4fa", "-draw", "rectangle 0,0 360,120",
                  "-fill", "#0288d1", "-draw", "rectangle 0,120 360,165",
                  "-fill", "#ffe082", "-draw", "rectangle 0,165 360,240",
                  "-fill", "#fff176", "-draw", "circle 300,50 300,25",
                  "-fill", "#e53935", "-draw", "polygon 80,110 140,110 110,80",
                  "-fill", "#6d4c41", "-draw", "rectangle 108,110 112,200",
                  "-fill", "#ffffff", "-draw", "polygon 200,150 230,150 215,105",
                  "-fill", "#3949ab", "-draw", "rectangle 196,150 234,156",
                  "-fill", "#8e24aa", "-draw", "circle 60,185 60,175", "-draw", "rectangle 52,195 68,215"],
    }
    subprocess.run(["convert", "-size", "360x240", "xc:white"] + draws[scene]
                   + ["-colors", "16", "-strip", "png8:" + path], check=True)


VARIANTS = [
    {
        "style": "word",
        "scene": "park",
        "read": ("Most people agree that a good library is the heart of a small town. It is a quiet place "
                 "where children do their homework after school, where pensioners read the newspapers and where "
                 "anyone can borrow a book for free. In recent years many libraries have changed. They now offer "
                 "computer lessons, film evenings and language clubs. Some of them even lend tools, board games "
                 "and musical instruments. Librarians say that the number of visitors has grown again, because "
                 "people want somewhere to meet that is warm, friendly and does not ask them to spend money."),
    },
    {
        "style": "wordpad",
        "scene": "kitchen",
        "read": ("Cooking at home is becoming popular again among young people. A few years ago many students "
                 "lived on sandwiches and fast food, but today they share recipes online and invite friends for "
                 "dinner instead of going to a cafe. Doctors are pleased with this change, because home-made food "
                 "usually contains less salt and sugar. There is another reason too: cooking together is fun. "
                 "When a family prepares a meal, everybody has a job to do, and the conversation at the table is "
                 "often the best part of the day."),
    },
    {
        "style": "word",
        "scene": "beach",
        "read": ("Every summer thousands of volunteers spend a weekend cleaning beaches along the coast. They "
                 "collect plastic bottles, old fishing nets and other rubbish that the sea brings to the shore. "
                 "The organisers say that the work is hard but rewarding. Volunteers of all ages take part: school "
                 "classes, families with small children and retired teachers. At the end of the day they count "
                 "what they have found, and the results are sent to scientists who study how pollution travels "
                 "across the ocean. Many volunteers come back the following year and bring their friends."),
    },
]

INTRO = [
    ("heading", "Инструкция для участника"),
    ("para", "Устная часть экзамена по иностранному языку состоит из двух заданий. Задания выполняются "
             "на компьютере: текст задания появляется на экране, ответ записывается через микрофон гарнитуры."),
    ("para", "Задание 19 — чтение вслух небольшого текста. Задание 20 — описание фотографии по плану. "
             "На подготовку и на ответ к каждому заданию даётся по 2 минуты. Время показано в верхней "
             "части экрана."),
    ("para", "Говорите чётко, не снимайте гарнитуру и не отходите от компьютера до конца экзамена. "
             "После ответа на оба задания вы сможете прослушать свои ответы."),
    ("para", "Введите четырёхзначный код участника и нажмите «Начать выполнение работы».", {"bold": True, "accent": True}),
]


def intro_doc(style):
    d = Doc(style)
    for kind, text, *opts in INTRO:
        if kind == "heading":
            d.heading(text)
        else:
            d.para(text, **(opts[0] if opts else {}))
    return d.text()


def p19_doc(style, variant):
    d = Doc(style)
    d.heading("Задание 19")
    d.para("Подготовьтесь к чтению вслух текста, который вы увидите на экране. У вас есть 2 минуты на "
           "подготовку. Затем вы прочитаете текст вслух; на чтение также даётся 2 минуты.", italic=True)
    d.para(variant["read"], size=30)
    return d.text()


def t19_doc(style, variant):
    d = Doc(style)
    d.heading("Задание 19 — чтение вслух")
    d.para("Идет запись ответа. Прочитайте текст вслух.", italic=True, accent=True)
    d.para(variant["read"], size=30)
    return d.text()


PLAN = ["where and when the photo was taken",
        "who or what is in the photo",
        "what is happening",
        "why you took the photo",
        "why you decided to show it to your friend"]


def p20_doc(style, variant, png):
    d = Doc(style)
    d.heading("Задание 20")
    d.para("Рассмотрите фотографию и подготовьте рассказ о ней по плану. На подготовку даётся 2 минуты, "
           "на ответ — 2 минуты.", italic=True)
    d.para("Imagine that you are showing this photo to your friend. In your talk remember to say:", size=28)
    d.picture(png, 4800, 3200)
    d.bullets(PLAN)
    d.para("Start with: \"I'd like to show you a photo from my album...\"", size=28, bold=True)
    return d.text()


def t20_doc(style, variant, png):
    d = Doc(style)
    d.heading("Задание 20 — описание фотографии")
    d.para("Идет запись ответа. Расскажите о фотографии по плану.", italic=True, accent=True)
    d.picture(png, 4800, 3200)
    d.bullets(PLAN)
    return d.text()


def test_doc():
    """The display sample, as TextEdit writes it."""
    lines = [("Проверка отображения текста задания", "\\b\\fs32 "),
             ("Если вы видите этот текст полностью, без пропусков и посторонних знаков, экран настроен "
              "правильно. Буквы ё, й, щ и знаки «», №, — должны выглядеть обычно.", "\\fs28 "),
             ("This line checks the English letters: The quick brown fox jumps over the lazy dog.", "\\i\\fs28 ")]
    body = ""
    for text, fmt in lines:
        body += "\\pard\\pardirnatural\\qc\\partightenfactor0\n\\f0%s\\cf0 %s\\par\n" % (fmt, esc_unicode(text))
        body += "\\b0\\i0"
    return ("{\\rtf1\\ansi\\ansicpg1251\\cocoartf2709\n\\cocoatextscaling0\\cocoaplatform0"
            "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n{\\colortbl;\\red255\\green255\\blue255;}\n"
            "{\\*\\expandedcolortbl;;}\n\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520"
            "\\viewh8400\\viewkind0\n\\uc0" + body + "}\n")


def main():
    os.makedirs(DOCS, exist_ok=True)
    write = lambda name, text: open(os.path.join(DOCS, name), "w", encoding="ascii", newline="\r\n").write(text)
    write("intro.rtf", intro_doc("word"))
    write("intro-wordpad.rtf", intro_doc("wordpad"))
    write("testrtf.rtf", test_doc())
    for n, v in enumerate(VARIANTS):
        png = os.path.join(DOCS, "photo%d.png" % n)
        make_picture(png, v["scene"])
        write("p19-%d.rtf" % n, p19_doc(v["style"], v))
        write("t19-%d.rtf" % n, t19_doc(v["style"], v))
        write("p20-%d.rtf" % n, p20_doc(v["style"], v, png))
        write("t20-%d.rtf" % n, t20_doc(v["style"], v, png))


if __name__ == "__main__":
    main()
