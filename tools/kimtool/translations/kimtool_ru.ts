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
        <source>kimtool: cannot make a temporary folder: %1</source>
        <translation>kimtool: не удалось создать временную папку: %1</translation>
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
</context>
</TS>
