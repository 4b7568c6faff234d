<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>kimtool</name>
    <message>
        <source>usage: kimtool COMMAND ARGS...</source>
        <translation>использование: kimtool КОМАНДА АРГУМЕНТЫ...</translation>
    </message>
    <message>
        <source>kimtool: cannot write the output: %1</source>
        <translation>kimtool: не удалось записать вывод: %1</translation>
    </message>
    <message>
        <source>kimtool: unknown command &quot;%1&quot;</source>
        <translation>kimtool: неизвестная команда &quot;%1&quot;</translation>
    </message>
    <message>
        <source>has characters that Windows-1251 cannot hold</source>
        <translation>содержит символы, которых нет в Windows-1251</translation>
    </message>
    <message>
        <source>must be an object</source>
        <translation>должно быть объектом</translation>
    </message>
    <message>
        <source>unknown key &quot;%1&quot;</source>
        <translation>неизвестный ключ &quot;%1&quot;</translation>
    </message>
    <message>
        <source>unknown field type &quot;%1&quot;</source>
        <translation>неизвестный тип поля &quot;%1&quot;</translation>
    </message>
    <message>
        <source>must be an integer of the field&apos;s range</source>
        <translation>должно быть целым числом из диапазона поля</translation>
    </message>
    <message>
        <source>must be true or false</source>
        <translation>должно быть true или false</translation>
    </message>
    <message>
        <source>must be a number</source>
        <translation>должно быть числом</translation>
    </message>
    <message>
        <source>must be an amount</source>
        <translation>должно быть денежной суммой</translation>
    </message>
    <message>
        <source>must be a text</source>
        <translation>должно быть текстом</translation>
    </message>
    <message>
        <source>is longer than the field&apos;s %1 characters</source>
        <translation>длиннее, чем вмещает поле (символов: %1)</translation>
    </message>
    <message>
        <source>must be {&quot;file&quot;: PATH} or {&quot;text&quot;: TEXT}</source>
        <translation>должно быть {&quot;file&quot;: ПУТЬ} или {&quot;text&quot;: ТЕКСТ}</translation>
    </message>
    <message>
        <source>cannot read &quot;%1&quot;: %2</source>
        <translation>не удалось прочитать &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>field type cannot hold values</source>
        <translation>поле этого типа не хранит значений</translation>
    </message>
    <message>
        <source>must be 0 to 255</source>
        <translation>должно быть от 0 до 255</translation>
    </message>
    <message>
        <source>format version %1 cannot store a row&apos;s status (230 can)</source>
        <translation>версия формата %1 не хранит состояние строки (версия 230 хранит)</translation>
    </message>
    <message>
        <source>an earlier state has no history of its own</source>
        <translation>у прежнего состояния строки не бывает своей истории</translation>
    </message>
    <message>
        <source>must be a list of earlier states</source>
        <translation>должно быть списком прежних состояний строки</translation>
    </message>
    <message>
        <source>format version %1 cannot store earlier states of a row (230 can)</source>
        <translation>версия формата %1 не хранит прежние состояния строки (версия 230 хранит)</translation>
    </message>
    <message>
        <source>no field named &quot;%1&quot;</source>
        <translation>нет поля с именем &quot;%1&quot;</translation>
    </message>
    <message>
        <source>&quot;%1&quot; and &quot;%2&quot; name the same field (letter case does not count)</source>
        <translation>&quot;%1&quot; и &quot;%2&quot; — одно и то же поле (регистр букв не различается)</translation>
    </message>
    <message>
        <source>has no value, and format version %1 cannot store a null (249 can)</source>
        <translation>нет значения, а версия формата %1 не хранит пустых значений (версия 249 хранит)</translation>
    </message>
    <message>
        <source>must be 0 to 32767</source>
        <translation>должно быть от 0 до 32767</translation>
    </message>
    <message>
        <source>the table needs at least one field</source>
        <translation>в таблице должно быть хотя бы одно поле</translation>
    </message>
    <message>
        <source>usage: kimtool pack MANIFEST [--stream] -o OUTPUT</source>
        <translation>использование: kimtool pack МАНИФЕСТ [--stream] -o ФАЙЛ</translation>
    </message>
    <message>
        <source>kimtool pack: cannot read &quot;%1&quot;: %2</source>
        <translation>kimtool pack: не удалось прочитать &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>kimtool pack: %1: not a JSON object (%2 at offset %3)</source>
        <translation>kimtool pack: %1: это не объект JSON (%2, позиция %3)</translation>
    </message>
    <message>
        <source>kimtool pack: the materials exceed 2 GiB</source>
        <translation>kimtool pack: материалы больше 2 ГиБ</translation>
    </message>
    <message>
        <source>kimtool pack: compression failed</source>
        <translation>kimtool pack: не удалось сжать данные</translation>
    </message>
    <message>
        <source>kimtool pack: cannot write &quot;%1&quot;: %2</source>
        <translation>kimtool pack: не удалось записать &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>%1: %2 variants, %3 bytes of table stream, %4 bytes written</source>
        <translation>%1: вариантов: %2, байт в потоке таблицы: %3, записано байт: %4</translation>
    </message>
    <message>
        <source>build a materials file (or with --stream a bare table stream) from a JSON manifest</source>
        <translation>собрать файл материалов из манифеста JSON (с --stream — только поток таблицы)</translation>
    </message>
    <message>
        <source>usage: kimtool dump [--stream] FILE</source>
        <translation>использование: kimtool dump [--stream] ФАЙЛ</translation>
    </message>
    <message>
        <source>print a materials file (or with --stream a bare table stream) as one JSON object</source>
        <translation>вывести файл материалов (с --stream — только поток таблицы) одним объектом JSON</translation>
    </message>
    <message>
        <source>usage: kimtool render FILE.rtf (--text | --png OUT.png [--width W --height H])
       kimtool render FILE.zult [--stream] --variant N --field NAME (--text | --png OUT.png ...)</source>
        <translation>использование: kimtool render ФАЙЛ.rtf (--text | --png КАРТИНКА.png [--width Ш --height В])
               kimtool render ФАЙЛ.zult [--stream] --variant N --field ПОЛЕ (--text | --png КАРТИНКА.png ...)</translation>
    </message>
    <message>
        <source>kimtool render: --width wants a number of pixels from 1 to 20000</source>
        <translation>kimtool render: после --width нужно число пикселей от 1 до 20000</translation>
    </message>
    <message>
        <source>kimtool render: --height wants a number of pixels from 1 to 20000</source>
        <translation>kimtool render: после --height нужно число пикселей от 1 до 20000</translation>
    </message>
    <message>
        <source>kimtool render: --variant wants an integer</source>
        <translation>kimtool render: после --variant нужно целое число</translation>
    </message>
    <message>
        <source>kimtool render: %1 has no row for variant %2</source>
        <translation>kimtool render: в %1 нет строки варианта %2</translation>
    </message>
    <message>
        <source>kimtool render: cannot read %1: %2</source>
        <translation>kimtool render: не удалось прочитать %1: %2</translation>
    </message>
    <message>
        <source>warning: %1</source>
        <translation>предупреждение: %1</translation>
    </message>
    <message>
        <source>print a document&apos;s text as the view holds it, or paint it as the station shows it</source>
        <translation>вывести текст документа, как его держит поле просмотра, или нарисовать документ, как его покажет станция</translation>
    </message>
    <message>
        <source>kimtool render: cannot write %1: %2</source>
        <translation>kimtool render: не удалось записать %1: %2</translation>
    </message>
    <message>
        <source>holds a control character</source>
        <translation>содержит управляющий символ</translation>
    </message>
    <message>
        <source>holds &quot;%1&quot;, which no folder name may</source>
        <translation>содержит «%1», недопустимый в имени папки</translation>
    </message>
    <message>
        <source>the text display test window</source>
        <translation>окне проверки отображения текста</translation>
    </message>
    <message>
        <source>screen %1</source>
        <translation>экране %1</translation>
    </message>
    <message numerus="yes">
        <source>: %n picture(s) in a format the station cannot draw (WMF, EMF, ...), shown as a crossed box; save them as PNG or JPEG</source>
        <translation>
            <numerusform>: %n рисунок в формате, который станция не умеет рисовать (WMF, EMF, ...), показан перечёркнутым прямоугольником; сохраните его как PNG или JPEG</numerusform>
            <numerusform>: %n рисунка в формате, который станция не умеет рисовать (WMF, EMF, ...), показаны перечёркнутыми прямоугольниками; сохраните их как PNG или JPEG</numerusform>
            <numerusform>: %n рисунков в формате, который станция не умеет рисовать (WMF, EMF, ...), показаны перечёркнутыми прямоугольниками; сохраните их как PNG или JPEG</numerusform>
        </translation>
    </message>
    <message>
        <source>: the text is %1 px tall, the view on %2 shows %3 px: the last %4 px (%5%) are cut off and cannot be scrolled to</source>
        <translation>: высота текста %1 пикс., поле на %2 показывает %3 пикс.: последние %4 пикс. (%5%) обрезаны, прокрутить к ним нельзя</translation>
    </message>
    <message>
        <source>: RTF document, %1 bytes</source>
        <translation>: документ RTF, %1 байт</translation>
    </message>
    <message>
        <source>usage: kimtool check [--strict] [--stream] FILE</source>
        <translation>использование: kimtool check [--strict] [--stream] ФАЙЛ</translation>
    </message>
    <message>
        <source>the station cannot load %1; its message:</source>
        <translation>станция не может загрузить %1; её сообщение:</translation>
    </message>
    <message>
        <source>loads: format version %1, %2 fields, %3 rows (%4 visible)</source>
        <translation>загружается: версия формата %1, полей %2, строк %3 (видимых %4)</translation>
    </message>
    <message>
        <source>the station refuses to start: &quot;%1&quot;</source>
        <translation>станция откажется запускаться: «%1»</translation>
    </message>
    <message>
        <source>no field %1: the station fails with &quot;%2&quot;</source>
        <translation>нет поля %1: станция остановится с ошибкой «%2»</translation>
    </message>
    <message>
        <source>has every field the station reads</source>
        <translation>есть все поля, которые читает станция</translation>
    </message>
    <message>
        <source>%1 is of type %2, not a document field</source>
        <translation>%1 имеет тип %2, это не поле документа</translation>
    </message>
    <message>
        <source>variant %1 is row %2</source>
        <translation>вариант %1 — строка %2</translation>
    </message>
    <message>
        <source>variant %1 has only deleted rows, which the station never selects</source>
        <translation>у варианта %1 только удалённые строки, станция их никогда не выбирает</translation>
    </message>
    <message>
        <source>no row for variant %1: the station refuses the participant codes that choose it (%2) at code entry</source>
        <translation>нет строки варианта %1: станция отказывает кодам участников, которые его выбирают (%2), при вводе кода</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>от %1 до %2</translation>
    </message>
    <message>
        <source>odd codes from %1</source>
        <translation>нечётные коды от %1</translation>
    </message>
    <message>
        <source>even codes from %1</source>
        <translation>чётные коды от %1</translation>
    </message>
    <message>
        <source>%1 rows for variant %2: the station always takes the first</source>
        <translation>строк варианта %2: %1, станция всегда берёт первую</translation>
    </message>
    <message>
        <source>ExamDate &quot;%1&quot; can stand in a folder name</source>
        <translation>ExamDate «%1» может быть частью имени папки</translation>
    </message>
    <message>
        <source>ExamDate &quot;%1&quot; %2; it becomes part of the answers folder&apos;s name</source>
        <translation>ExamDate «%1» %2; дата становится частью имени папки ответов</translation>
    </message>
    <message>
        <source>SubjID &quot;%1&quot; %2; it becomes part of the answers folder&apos;s name</source>
        <translation>SubjID «%1» %2; код предмета становится частью имени папки ответов</translation>
    </message>
    <message>
        <source>subjid is empty: the station identity will lack the subject</source>
        <translation>subjid пуст: в идентификаторе станции не будет предмета</translation>
    </message>
    <message>
        <source>row %1, %2</source>
        <translation>строка %1, %2</translation>
    </message>
    <message>
        <source>%1: %2 problem(s); the station cannot use it as it is</source>
        <translation>%1: проблем: %2; станция не может использовать файл в таком виде</translation>
    </message>
    <message>
        <source>%1: %2 warning(s), which --strict counts as problems</source>
        <translation>%1: предупреждений: %2, с --strict они считаются проблемами</translation>
    </message>
    <message>
        <source>%1: the station can use it; %2 warning(s) about what will not show as written</source>
        <translation>%1: станция может его использовать; предупреждений о том, что будет показано не так, как написано: %2</translation>
    </message>
    <message>
        <source>%1: the station can use it</source>
        <translation>%1: станция может его использовать</translation>
    </message>
    <message>
        <source>tell whether the station can use a materials file, what stands in the way and what will not show as written</source>
        <translation>сказать, может ли станция использовать файл материалов, что мешает и что будет показано не так, как написано</translation>
    </message>
    <message>
        <source>is so long that the folder name passes %1 bytes (or UTF-16 units), more than a disk allows</source>
        <translation>так длинна, что имя папки превышает %1 байт (или единиц UTF-16) — больше, чем допускает диск</translation>
    </message>
    <message>
        <source>MANIFEST [--stream] -o OUTPUT</source>
        <translation>МАНИФЕСТ [--stream] -o ВЫХОД</translation>
    </message>
    <message>
        <source>[--stream] FILE</source>
        <translation>[--stream] ФАЙЛ</translation>
    </message>
    <message>
        <source>%1, lines %2</source>
        <translation>%1, строки %2</translation>
    </message>
    <message>
        <source>font &quot;%1&quot; is drawn as %2, of the same letter widths: lines break as the author saw them</source>
        <translation>шрифт «%1» рисуется как %2, с той же шириной букв: строки переносятся так же, как их видел автор</translation>
    </message>
    <message>
        <source>font &quot;%1&quot; is drawn as %2, of other letter widths: these lines may break elsewhere than the author saw them (%3)</source>
        <translation>шрифт «%1» рисуется как %2, с другой шириной букв: эти строки могут переноситься не там, где их видел автор (%3)</translation>
    </message>
    <message>
        <source>[--strict] [--stream] FILE</source>
        <translation>[--strict] [--stream] ФАЙЛ</translation>
    </message>
    <message>
        <source>FILE.rtf | FILE.zult [--stream] --variant N --field NAME; --text, --png OUT.png [--width W --height H] or both</source>
        <translation>ФАЙЛ.rtf | ФАЙЛ.zult [--stream] --variant N --field ПОЛЕ; --text, --png ВЫХОД.png [--width Ш --height В] или оба</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <comment>a font family&apos;s name</comment>
        <translation>«%1»</translation>
    </message>
    <message>
        <source>: empty, the screen would show nothing</source>
        <translation>: пусто, экран ничего не покажет</translation>
    </message>
    <message>
        <source>%1, line %2</source>
        <translation>%1, строка %2</translation>
    </message>
</context>
</TS>
