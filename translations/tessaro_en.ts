<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>tessaro::Form1</name>
    <message>
        <source>Reading</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>The meter&apos;s live reading</source>
        <translation>The meter&apos;s live reading</translation>
    </message>
    <message>
        <source>The serial port the meter is on</source>
        <translation>The serial port the meter is on</translation>
    </message>
    <message>
        <source>Port caption</source>
        <translation>Port caption</translation>
    </message>
    <message>
        <source>The caption of the port number box</source>
        <translation>The caption of the port number box</translation>
    </message>
    <message>
        <source>Port number</source>
        <translation>Port number</translation>
    </message>
    <message>
        <source>Chooses the port, 1 to 16, the meter is connected to</source>
        <translation>Chooses the port, 1 to 16, the meter is connected to</translation>
    </message>
    <message>
        <source>Which view is shown: live readings or stored records</source>
        <translation>Which view is shown: live readings or stored records</translation>
    </message>
    <message>
        <source>Realtime view</source>
        <translation>Realtime view</translation>
    </message>
    <message>
        <source>Checked while the live readings are shown</source>
        <translation>Checked while the live readings are shown</translation>
    </message>
    <message>
        <source>History view</source>
        <translation>History view</translation>
    </message>
    <message>
        <source>Checked while the stored records are shown</source>
        <translation>Checked while the stored records are shown</translation>
    </message>
    <message>
        <source>Shows the live readings and their curve</source>
        <translation>Shows the live readings and their curve</translation>
    </message>
    <message>
        <source>Shows the records read from the meter</source>
        <translation>Shows the records read from the meter</translation>
    </message>
    <message>
        <source>Commands for the records and the live readings</source>
        <translation>Commands for the records and the live readings</translation>
    </message>
    <message>
        <source>Reads the meter&apos;s stored records, or pauses and starts the live readings</source>
        <translation>Reads the meter&apos;s stored records, or pauses and starts the live readings</translation>
    </message>
    <message>
        <source>Saves the records as a text report or the chart as a picture</source>
        <translation>Saves the records as a text report or the chart as a picture</translation>
    </message>
    <message>
        <source>Empties the table of records</source>
        <translation>Empties the table of records</translation>
    </message>
    <message>
        <source>Curve</source>
        <translation>Curve</translation>
    </message>
    <message>
        <source>Plots the records as a curve</source>
        <translation>Plots the records as a curve</translation>
    </message>
    <message>
        <source>Prints the records</source>
        <translation>Prints the records</translation>
    </message>
    <message>
        <source>The state of the port and of the link to the meter</source>
        <translation>The state of the port and of the link to the meter</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>The port in use; its tooltip names the device behind it</source>
        <translation>The port in use; its tooltip names the device behind it</translation>
    </message>
    <message>
        <source>Port state</source>
        <translation>Port state</translation>
    </message>
    <message>
        <source>Whether the port is open</source>
        <translation>Whether the port is open</translation>
    </message>
    <message>
        <source>Link state</source>
        <translation>Link state</translation>
    </message>
    <message>
        <source>Whether the meter answers</source>
        <translation>Whether the meter answers</translation>
    </message>
    <message>
        <source>Page status</source>
        <translation>Page status</translation>
    </message>
    <message>
        <source>The page shown, the number of pages and of records</source>
        <translation>The page shown, the number of pages and of records</translation>
    </message>
    <message>
        <source>Progress and notices</source>
        <translation>Progress and notices</translation>
    </message>
    <message>
        <source>The download&apos;s progress and the program&apos;s notices</source>
        <translation>The download&apos;s progress and the program&apos;s notices</translation>
    </message>
    <message>
        <source>Table title</source>
        <translation>Table title</translation>
    </message>
    <message>
        <source>The title of the records table</source>
        <translation>The title of the records table</translation>
    </message>
    <message>
        <source>Records table</source>
        <translation>Records table</translation>
    </message>
    <message>
        <source>The records of the page shown, in two columns</source>
        <translation>The records of the page shown, in two columns</translation>
    </message>
    <message>
        <source>Column header</source>
        <translation>Column header</translation>
    </message>
    <message>
        <source>The columns of the records table</source>
        <translation>The columns of the records table</translation>
    </message>
    <message>
        <source>Column divider</source>
        <translation>Column divider</translation>
    </message>
    <message>
        <source>Separates the two columns of records</source>
        <translation>Separates the two columns of records</translation>
    </message>
    <message>
        <source>Chart frame</source>
        <translation>Chart frame</translation>
    </message>
    <message>
        <source>The frame around the chart</source>
        <translation>The frame around the chart</translation>
    </message>
    <message>
        <source>Chart</source>
        <translation>Chart</translation>
    </message>
    <message>
        <source>The curve of the live readings or of the records</source>
        <translation>The curve of the live readings or of the records</translation>
    </message>
    <message>
        <source>Cursor readout</source>
        <translation>Cursor readout</translation>
    </message>
    <message>
        <source>The reading at the point clicked on the curve</source>
        <translation>The reading at the point clicked on the curve</translation>
    </message>
    <message>
        <source>Progress bar</source>
        <translation>Progress bar</translation>
    </message>
    <message>
        <source>How far the download has come</source>
        <translation>How far the download has come</translation>
    </message>
    <message>
        <source>Progress percentage</source>
        <translation>Progress percentage</translation>
    </message>
    <message>
        <source>How far the download has come, in per cent</source>
        <translation>How far the download has come, in per cent</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>The maximum, minimum and average of the live readings</source>
        <translation>The maximum, minimum and average of the live readings</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>The highest live reading</source>
        <translation>The highest live reading</translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>The lowest live reading</source>
        <translation>The lowest live reading</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Average</translation>
    </message>
    <message>
        <source>The average of the live readings</source>
        <translation>The average of the live readings</translation>
    </message>
    <message>
        <source>Sorts the records in ascending order</source>
        <translation>Sorts the records in ascending order</translation>
    </message>
    <message>
        <source>Sorts the records in descending order</source>
        <translation>Sorts the records in descending order</translation>
    </message>
    <message>
        <source>Brings back the records as they were read</source>
        <translation>Brings back the records as they were read</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>The alarm threshold and its lamp</source>
        <translation>The alarm threshold and its lamp</translation>
    </message>
    <message>
        <source>Lamp frame</source>
        <translation>Lamp frame</translation>
    </message>
    <message>
        <source>The frame around the alarm lamp</source>
        <translation>The frame around the alarm lamp</translation>
    </message>
    <message>
        <source>Alarm lamp</source>
        <translation>Alarm lamp</translation>
    </message>
    <message>
        <source>Shows the previous page</source>
        <translation>Shows the previous page</translation>
    </message>
    <message>
        <source>Shows the next page</source>
        <translation>Shows the next page</translation>
    </message>
    <message>
        <source>Alarm caption</source>
        <translation>Alarm caption</translation>
    </message>
    <message>
        <source>The caption of the alarm threshold</source>
        <translation>The caption of the alarm threshold</translation>
    </message>
    <message>
        <source>Alarm threshold</source>
        <translation>Alarm threshold</translation>
    </message>
    <message>
        <source>The current above which the lamp shows an alarm</source>
        <translation>The current above which the lamp shows an alarm</translation>
    </message>
    <message>
        <source>The threshold is in milliamperes</source>
        <translation>The threshold is in milliamperes</translation>
    </message>
    <message>
        <source>The threshold is in amperes</source>
        <translation>The threshold is in amperes</translation>
    </message>
    <message>
        <source>Locks the alarm threshold, or unlocks it</source>
        <translation>Locks the alarm threshold, or unlocks it</translation>
    </message>
    <message>
        <source>The caption of the page number to go to</source>
        <translation>The caption of the page number to go to</translation>
    </message>
    <message>
        <source>Go to page</source>
        <translation>Go to page</translation>
    </message>
    <message>
        <source>The page number to show</source>
        <translation>The page number to show</translation>
    </message>
    <message>
        <source>Follows the page number to go to</source>
        <translation>Follows the page number to go to</translation>
    </message>
    <message>
        <source>Shows the page entered</source>
        <translation>Shows the page entered</translation>
    </message>
    <message>
        <source>Web page</source>
        <translation>Web page</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web page</source>
        <translation>Opens the maker&apos;s web page</translation>
    </message>
    <message>
        <source>Record line %1</source>
        <translation>Record line %1</translation>
    </message>
    <message>
        <source>A record of the page shown: number, current, data and time</source>
        <translation>A record of the page shown: number, current, data and time</translation>
    </message>
    <message>
        <source>not locked</source>
        <translation>not locked</translation>
    </message>
    <message>
        <source>alarm</source>
        <translation>alarm</translation>
    </message>
    <message>
        <source>normal</source>
        <translation>normal</translation>
    </message>
    <message>
        <source>选择端口:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>选择COM</source>
        <translation>Select the port</translation>
    </message>
    <message>
        <source>阅读上一页</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>阅读下一页</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>%1/%2页   %3组</source>
        <translation>%1/%2Page   %3No</translation>
    </message>
</context>
<context>
    <name>tessaro::Form2</name>
    <message>
        <source>Title window. Press Enter or click the picture to open the main window.</source>
        <translation>Title window. Press Enter or click the picture to open the main window.</translation>
    </message>
    <message>
        <source>Tessaro title picture</source>
        <translation>Tessaro title picture</translation>
    </message>
    <message>
        <source>The program&apos;s title picture</source>
        <translation>The program&apos;s title picture</translation>
    </message>
    <message>
        <source>Open the main window</source>
        <translation>Open the main window</translation>
    </message>
    <message>
        <source>Click to open the main window</source>
        <translation>Click to open the main window</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Enter</translation>
    </message>
    <message>
        <source>Web page</source>
        <translation>Web page</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web page</source>
        <translation>Opens the maker&apos;s web page</translation>
    </message>
</context>
<context>
    <name>tessaro::Form3</name>
    <message>
        <source>打印选项</source>
        <translation>Print options</translation>
    </message>
    <message>
        <source>打印信息</source>
        <translation>Print info</translation>
    </message>
    <message>
        <source>开始页数:1</source>
        <translation>First page:1</translation>
    </message>
    <message>
        <source>每页有:156组</source>
        <translation>156 per page</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Part</translation>
    </message>
    <message>
        <source>从</source>
        <translation>pp.</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>页</source>
        <translation>pgs</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>打  印</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>取  消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>开始页</source>
        <translation>First page</translation>
    </message>
    <message>
        <source>结束页</source>
        <translation>Last page</translation>
    </message>
    <message>
        <source>选择要打印的页</source>
        <translation>Choose the pages to print</translation>
    </message>
    <message>
        <source>记录数和页数</source>
        <translation>The number of records and of pages</translation>
    </message>
    <message>
        <source>要打印的记录数</source>
        <translation>The number of records to print</translation>
    </message>
    <message>
        <source>第一页</source>
        <translation>The first page</translation>
    </message>
    <message>
        <source>最后一页</source>
        <translation>The last page</translation>
    </message>
    <message>
        <source>每页打印的记录数</source>
        <translation>The records printed on each page</translation>
    </message>
    <message>
        <source>打印全部页或其中几页</source>
        <translation>Print all pages or some of them</translation>
    </message>
    <message>
        <source>要打印的第一页</source>
        <translation>The first page to print</translation>
    </message>
    <message>
        <source>要打印的最后一页</source>
        <translation>The last page to print</translation>
    </message>
    <message>
        <source>输入的是页数</source>
        <translation>The numbers entered are pages</translation>
    </message>
    <message>
        <source>打印全部页</source>
        <translation>Prints all pages</translation>
    </message>
    <message>
        <source>开始打印</source>
        <translation>Starts printing</translation>
    </message>
    <message>
        <source>不打印，关闭此窗口</source>
        <translation>Closes this window without printing</translation>
    </message>
    <message>
        <source>系统提示</source>
        <translation>System prompt</translation>
    </message>
    <message>
        <source>输入错误</source>
        <translation>Input error</translation>
    </message>
    <message>
        <source>所输入的数据类型不对</source>
        <translation>The entry is not a number</translation>
    </message>
    <message>
        <source>打印开始页数不能为0</source>
        <translation>The first page to print cannot be 0</translation>
    </message>
    <message>
        <source>打印结束页数不能为0</source>
        <translation>The last page to print cannot be 0</translation>
    </message>
    <message>
        <source>打印开始页数超出范围</source>
        <translation>The first page to print is out of range</translation>
    </message>
    <message>
        <source>打印结束页数超出范围</source>
        <translation>The last page to print is out of range</translation>
    </message>
    <message>
        <source>共有:%1组</source>
        <translation>Total:%1</translation>
    </message>
    <message>
        <source>结束页数:%1页</source>
        <translation>Pages:%1</translation>
    </message>
    <message>
        <source>只打印输入的页</source>
        <translation>Prints only the pages entered</translation>
    </message>
</context>
<context>
    <name>tessaro::PortsWindow</name>
    <message>
        <source>Port number</source>
        <translation>Port number</translation>
    </message>
    <message>
        <source>Serial devices</source>
        <translation>Serial devices</translation>
    </message>
    <message>
        <source>The serial devices, the meters answering on them and the port numbers that reach them</source>
        <translation>The serial devices, the meters answering on them and the port numbers that reach them</translation>
    </message>
    <message>
        <source>One row a serial device: its port number, state, meter and maker</source>
        <translation>One row a serial device: its port number, state, meter and maker</translation>
    </message>
    <message>
        <source>Lists the serial devices again</source>
        <translation>Lists the serial devices again</translation>
    </message>
    <message>
        <source>Asks each free device whether a meter answers</source>
        <translation>Asks each free device whether a meter answers</translation>
    </message>
    <message>
        <source>The port number the selected device is to have</source>
        <translation>The port number the selected device is to have</translation>
    </message>
    <message>
        <source>Makes the chosen port number lead to the selected device</source>
        <translation>Makes the chosen port number lead to the selected device</translation>
    </message>
    <message>
        <source>Closes this window</source>
        <translation>Closes this window</translation>
    </message>
    <message>
        <source>What the last command did</source>
        <translation>What the last command did</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Result</translation>
    </message>
</context>
<context>
    <name>tessaro::PublishDialog</name>
    <message>
        <source>Problem</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>Sends the live readings to an MQTT broker</source>
        <translation>Sends the live readings to an MQTT broker</translation>
    </message>
    <message>
        <source>The broker&apos;s address, with an optional topic prefix</source>
        <translation>The broker&apos;s address, with an optional topic prefix</translation>
    </message>
    <message>
        <source>The meter&apos;s name in the topics; empty: a name made for it</source>
        <translation>The meter&apos;s name in the topics; empty: a name made for it</translation>
    </message>
    <message>
        <source>The certificate authority file that mqtts trusts; empty: the system&apos;s</source>
        <translation>The certificate authority file that mqtts trusts; empty: the system&apos;s</translation>
    </message>
    <message>
        <source>Picks the certificate authority file</source>
        <translation>Picks the certificate authority file</translation>
    </message>
    <message>
        <source>The user name the broker asks for, if any</source>
        <translation>The user name the broker asks for, if any</translation>
    </message>
    <message>
        <source>The password the broker asks for, if any</source>
        <translation>The password the broker asks for, if any</translation>
    </message>
    <message>
        <source>Lets Home Assistant find the meter&apos;s readings by itself</source>
        <translation>Lets Home Assistant find the meter&apos;s readings by itself</translation>
    </message>
    <message>
        <source>Why the settings cannot be used</source>
        <translation>Why the settings cannot be used</translation>
    </message>
    <message>
        <source>Starts publishing with these settings</source>
        <translation>Starts publishing with these settings</translation>
    </message>
    <message>
        <source>Closes the window without publishing</source>
        <translation>Closes the window without publishing</translation>
    </message>
</context>
</TS>
