<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>qm560::Adapter</name>
    <message>
        <source>USB 延迟 %1 ms</source>
        <translation>USB latency %1 ms</translation>
    </message>
</context>
<context>
    <name>qm560::CalibrationTab</name>
    <message>
        <source>参考温度(℃)(&amp;T)</source>
        <translation>Reference &amp;temperature (℃)</translation>
    </message>
    <message>
        <source>参考湿度(%RH)(&amp;H)</source>
        <translation>Reference &amp;humidity (%RH)</translation>
    </message>
    <message>
        <source>参考温度</source>
        <translation>Reference temperature</translation>
    </message>
    <message>
        <source>参考湿度</source>
        <translation>Reference humidity</translation>
    </message>
    <message>
        <source>参考仪表的读数；空着则不校准</source>
        <translation>The reference instrument&apos;s reading; leave empty to skip</translation>
    </message>
    <message>
        <source>开始校准(&amp;B)</source>
        <translation>&amp;Begin calibration</translation>
    </message>
    <message>
        <source>停止(&amp;P)</source>
        <translation>Sto&amp;p</translation>
    </message>
    <message>
        <source>校准进度</source>
        <translation>Calibration progress</translation>
    </message>
    <message>
        <source>输入参考仪表的读数，然后开始：读取 %1 次，每秒一次</source>
        <translation>Type the reference instrument&apos;s readings, then begin: %1 readings, one a second</translation>
    </message>
    <message>
        <source>校准结果</source>
        <translation>Calibration results</translation>
    </message>
    <message>
        <source>参考值</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>平均值</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>离散(最大-最小)</source>
        <translation>Spread (max-min)</translation>
    </message>
    <message>
        <source>原校正值</source>
        <translation>Correction before</translation>
    </message>
    <message>
        <source>新校正值</source>
        <translation>New correction</translation>
    </message>
    <message>
        <source>校准后平均值</source>
        <translation>Mean after</translation>
    </message>
    <message>
        <source>剩余偏差</source>
        <translation>Remaining difference</translation>
    </message>
    <message>
        <source>请输入参考温度或参考湿度</source>
        <translation>Type a reference temperature or humidity</translation>
    </message>
    <message>
        <source>串口已关闭：请先在主窗口打开串口</source>
        <translation>The port is closed: open it in the main window first</translation>
    </message>
    <message>
        <source>读取中……</source>
        <translation>Reading...</translation>
    </message>
    <message>
        <source>校准已停止</source>
        <translation>Calibration stopped</translation>
    </message>
    <message>
        <source>站号 %1：%2</source>
        <translation>Station %1: %2</translation>
    </message>
    <message>
        <source>校准完成</source>
        <translation>Calibration done</translation>
    </message>
    <message>
        <source>新校正值超出 -10.00 到 10.00，未写入：%1</source>
        <translation>New correction outside -10.00 to 10.00, nothing written: %1</translation>
    </message>
    <message>
        <source>写入新校正值……</source>
        <translation>Writing the new corrections...</translation>
    </message>
    <message>
        <source>校准后再读取 %1 次……</source>
        <translation>Reading %1 more times after the calibration...</translation>
    </message>
    <message>
        <source>读回不符</source>
        <translation>read back otherwise</translation>
    </message>
    <message>
        <source>%1 未写入：%2</source>
        <translation>%1 not written: %2</translation>
    </message>
    <message>
        <source>%1（拒绝）</source>
        <translation>%1 (refused)</translation>
    </message>
</context>
<context>
    <name>qm560::Cli</name>
    <message>
        <source>%1：值有误：%2</source>
        <translation>%1: bad value: %2</translation>
    </message>
    <message>
        <source>%1 需要一个值</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>未知选项：%1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <source>缺少命令（read、write、address、watch、scan 或 profile）</source>
        <translation>missing command (read, write, address, watch, scan or profile)</translation>
    </message>
    <message>
        <source>未知命令：%1</source>
        <translation>unknown command: %1</translation>
    </message>
    <message>
        <source>%1：参数个数有误</source>
        <translation>%1: wrong number of arguments</translation>
    </message>
    <message>
        <source>%1 只用于 %2</source>
        <translation>%1 is for %2 only</translation>
    </message>
    <message>
        <source>%1 不能与 %2 同用</source>
        <translation>%1 cannot go with %2</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>the line was lost</translation>
    </message>
    <message>
        <source>%1：不是可写入的参数</source>
        <translation>%1: not a parameter that can be written</translation>
    </message>
    <message>
        <source>%1：值超出范围（%2），用 --force 仍写入</source>
        <translation>%1: value out of range (%2); --force writes it anyway</translation>
    </message>
    <message>
        <source>已写入并读回</source>
        <translation>written and read back</translation>
    </message>
    <message>
        <source>读回的值不同：写入 %1，读回 %2</source>
        <translation>read back different: wrote %1, read back %2</translation>
    </message>
    <message>
        <source>站号：%1</source>
        <translation>station: %1</translation>
    </message>
    <message>
        <source>无法读取：%1</source>
        <translation>cannot read: %1</translation>
    </message>
    <message>
        <source>不是 JSON：%1</source>
        <translation>not JSON: %1</translation>
    </message>
    <message>
        <source>不是 JSON 对象</source>
        <translation>not a JSON object</translation>
    </message>
    <message>
        <source>%1：不是 qm560-parameters 格式</source>
        <translation>%1: not the qm560-parameters format</translation>
    </message>
    <message>
        <source>%1：版本 %2 比本程序能读的更新</source>
        <translation>%1: version %2 is newer than this program reads</translation>
    </message>
    <message>
        <source>%1：未知的键</source>
        <translation>%1: unknown key</translation>
    </message>
    <message>
        <source>%1：类型有误，应为 %2</source>
        <translation>%1: wrong type, takes a %2</translation>
    </message>
    <message>
        <source>%1：缺少这个键</source>
        <translation>%1: missing key</translation>
    </message>
    <message>
        <source>%1：值 %2 超出范围（%3）</source>
        <translation>%1: value %2 out of range (%3)</translation>
    </message>
    <message>
        <source>%1：值有误</source>
        <translation>%1: bad value</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>--from 大于 --to</source>
        <translation>--from is above --to</translation>
    </message>
    <message>
        <source>%1 波特  站号 %2  已找到 %3</source>
        <translation>%1 baud  station %2  found %3</translation>
    </message>
    <message>
        <source>剩余 %1 秒</source>
        <translation>%1 s left</translation>
    </message>
    <message>
        <source>站号 %1（%2 波特）：</source>
        <translation>Station %1 (%2 baud): </translation>
    </message>
    <message>
        <source>%1 毫秒</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>有设备，但应答无法识别：%1</source>
        <translation>a device, but its reply is not understood: %1</translation>
    </message>
    <message>
        <source>站号 250（%1 波特）：应答相互冲突，线路上有多台控制器</source>
        <translation>Station 250 (%1 baud): the replies collide, several controllers are on the line</translation>
    </message>
    <message>
        <source>站号 250（%1 波特）：由站号 %2 应答</source>
        <translation>Station 250 (%1 baud): answered by station %2</translation>
    </message>
    <message>
        <source>找到 %1 台，无法识别 %2 台，无应答 %3 台，未扫描 %4 台，用时 %5 秒</source>
        <translation>Found %1, not understood %2, silent %3, not scanned %4, in %5 s</translation>
    </message>
    <message>
        <source>扫描已中断</source>
        <translation>Scan interrupted</translation>
    </message>
    <message>
        <source>已保存：%1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>站号 %1</source>
        <translation>station %1</translation>
    </message>
    <message>
        <source>相同</source>
        <translation>same</translation>
    </message>
    <message>
        <source>不同</source>
        <translation>different</translation>
    </message>
    <message>
        <source>不在文件中</source>
        <translation>not in the file</translation>
    </message>
    <message>
        <source>不在另一方中</source>
        <translation>not in the other</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>站号 %1：备份 %2</source>
        <translation>Station %1: backup %2</translation>
    </message>
    <message>
        <source>站号 %1：</source>
        <translation>Station %1: </translation>
    </message>
    <message>
        <source>无法保存备份，未写入任何参数：%1</source>
        <translation>cannot save the backup, nothing written: %1</translation>
    </message>
    <message>
        <source>未写入任何参数</source>
        <translation>nothing written</translation>
    </message>
    <message>
        <source>设备中途停止应答（%1）；已写入：%2；备份：%3</source>
        <translation>the unit stopped answering part-way (%1); written: %2; backup: %3</translation>
    </message>
    <message>
        <source>将写入 %1 个参数（试运行，未写入）</source>
        <translation>would write %1 parameters (dry run, nothing written)</translation>
    </message>
    <message>
        <source>%1：文件 %2，读回 %3</source>
        <translation>%1: file %2, read back %3</translation>
    </message>
    <message>
        <source>已写入 %1 个参数，读回与文件一致</source>
        <translation>%1 parameters written, read back as the file says</translation>
    </message>
    <message>
        <source>已写入 %1 个参数，读回与文件不同</source>
        <translation>%1 parameters written, read back otherwise than the file says</translation>
    </message>
    <message>
        <source>设备在 %1 波特应答</source>
        <translation>the unit answers at %1 baud</translation>
    </message>
    <message>
        <source>%1 台：一致 %2，不同 %3，失败 %4</source>
        <translation>%1 units: same %2, different %3, failed %4</translation>
    </message>
    <message>
        <source>%1：应为整数：%2</source>
        <translation>%1: takes a whole number: %2</translation>
    </message>
    <message>
        <source>（没有回显；读回 %1）</source>
        <translation> (no echo; read back %1)</translation>
    </message>
    <message>
        <source>站号 %1 已有设备应答</source>
        <translation>station %1 already answers</translation>
    </message>
    <message>
        <source>有多台控制器应答</source>
        <translation>several controllers answered</translation>
    </message>
    <message>
        <source>：设备仍在站号 %1 应答</source>
        <translation>: the unit still answers at station %1</translation>
    </message>
    <message>
        <source>：站号 %1 和 %2 都无应答</source>
        <translation>: neither station %1 nor station %2 answers</translation>
    </message>
    <message>
        <source>%1：这个键出现了不止一次</source>
        <translation>%1: the key is there more than once</translation>
    </message>
    <message>
        <source>%1 %2：不能是要应用的文件</source>
        <translation>%1 %2: cannot be the file applied</translation>
    </message>
    <message>
        <source>%1 %2：文件已存在，不会覆盖</source>
        <translation>%1 %2: the file exists and is not overwritten</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>已停止；已写入：%1；备份：%2</source>
        <translation>stopped; written: %1; backup: %2</translation>
    </message>
    <message>
        <source>记录与修改日志：
  profile apply ... --record 文件夹 [--site 文字] [--location 文字] [--technician 文字]
                [--serials 文件]
                           每台设备一份记录（JSON、PDF、sha256），另有线路汇总
  calibrate --reference-temperature T --reference-humidity H [--samples 10]
                [--tolerance-temperature 0.5] [--tolerance-humidity 3]
                [--instrument 文字] [--certificate 文字] [--certificate-date 日期]
                [--record 文件夹]
                           对照参考仪表校准 --station 的温度与湿度
  journal [--since 日期] [--station N]
                           显示每一次写入的修改日志</source>
        <translation>Records and the journal:
  profile apply ... --record FOLDER [--site TEXT] [--location TEXT] [--technician TEXT]
                [--serials FILE]
                           a record of every unit (JSON, PDF, sha256) and a line summary
  calibrate --reference-temperature T --reference-humidity H [--samples 10]
                [--tolerance-temperature 0.5] [--tolerance-humidity 3]
                [--instrument TEXT] [--certificate TEXT] [--certificate-date DATE]
                [--record FOLDER]
                           calibrate the temperature and humidity of --station against a reference
  journal [--since DATE] [--station N]
                           the journal of every write</translation>
    </message>
    <message>
        <source>calibrate：需要 --reference-temperature 或 --reference-humidity</source>
        <translation>calibrate: needs --reference-temperature or --reference-humidity</translation>
    </message>
    <message>
        <source>读回不同</source>
        <translation>read back different</translation>
    </message>
    <message>
        <source>已发送，未确认</source>
        <translation>sent, not confirmed</translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>not written</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>地址 %1 -&gt; %2</source>
        <translation>address %1 -&gt; %2</translation>
    </message>
    <message>
        <source>%1  %2  %3  站号 %4  %5</source>
        <translation>%1  %2  %3  station %4  %5</translation>
    </message>
    <message>
        <source>读回 %1</source>
        <translation>read back %1</translation>
    </message>
    <message>
        <source>无法建立文件夹</source>
        <translation>cannot make the folder</translation>
    </message>
    <message>
        <source>站号 %1：记录 %2</source>
        <translation>Station %1: record %2</translation>
    </message>
    <message>
        <source>新校正值超出 -10.00 到 10.00，未写入</source>
        <translation>a new correction is outside -10.00 to 10.00, nothing written</translation>
    </message>
    <message>
        <source>%1：参考 %2，平均 %3（离散 %4），校正值 %5 -&gt; %6，剩余偏差 %7（允差 ±%8）：%9</source>
        <translation>%1: reference %2, mean %3 (spread %4), correction %5 -&gt; %6, remaining %7 (tolerance ±%8): %9</translation>
    </message>
    <message>
        <source>合格</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>不合格</source>
        <translation>fail</translation>
    </message>
    <message>
        <source>%1：链接指向的文件不存在</source>
        <translation>%1: the link points to no file</translation>
    </message>
    <message>
        <source>%1：不是普通文件，不会写入</source>
        <translation>%1: not a regular file, not written</translation>
    </message>
    <message>
        <source>冲突（两台应答）</source>
        <translation>collision (two answered)</translation>
    </message>
    <message>
        <source>无法识别</source>
        <translation>not understood</translation>
    </message>
    <message>
        <source>间隔不足 3.5 字符</source>
        <translation>gap under 3.5 characters</translation>
    </message>
    <message>
        <source>写入 %1 %2</source>
        <translation>write %1 %2</translation>
    </message>
    <message>
        <source>（之前 %1）</source>
        <translation>(before %1)</translation>
    </message>
    <message>
        <source>汇总：未找到波特率</source>
        <translation>Summary: no baud rate found</translation>
    </message>
    <message>
        <source>汇总：波特率 %1</source>
        <translation>Summary: %1 baud</translation>
    </message>
    <message>
        <source>站号 %1：请求 %2，正常 %3，无应答 %4，CRC错误 %5，异常 %6，冲突 %7</source>
        <translation>Station %1: requests %2, good %3, no reply %4, CRC errors %5, exceptions %6, collisions %7</translation>
    </message>
    <message>
        <source>应答 最小 %1 中位 %2 P95 %3 最大 %4 ms</source>
        <translation>reply min %1 median %2 p95 %3 max %4 ms</translation>
    </message>
    <message>
        <source>轮询周期 %1 ms</source>
        <translation>poll period %1 ms</translation>
    </message>
    <message>
        <source>写入 %1 次</source>
        <translation>%1 writes</translation>
    </message>
    <message>
        <source>  listen [--seconds N] [--bauds auto|波特率,...] [--pcap 文件] [--csv 文件]
                           只听不发：另一台主站的请求与应答，按站统计
                           --bauds auto 依次在 9600、19200、38400、4800、2400 上听
                           --pcap 每帧一个包（链路类型 147），--csv 读到的数据</source>
        <translation>  listen [--seconds N] [--bauds auto|RATE,...] [--pcap FILE] [--csv FILE]
                           listen only: another master&apos;s requests and replies, per station
                           --bauds auto listens at 9600, 19200, 38400, 4800, 2400 in turn
                           --pcap one packet a frame (link type 147), --csv the readings heard</translation>
    </message>
    <message>
        <source>在 %1 波特上听…</source>
        <translation>listening at %1 baud...</translation>
    </message>
    <message>
        <source>扫描与参数组：
  scan [--from N] [--to N] [--bauds 波特率,...|all] [--first]
                           查找线路上的控制器（默认站号 1 到 249）
  profile save 文件 [--with-corrections]
                           把 --station 的参数存为参数组（校正值只在指明时）
  profile diff 文件 [文件2]
                           比较设备（或文件2）与文件；不同时退出状态为 3
  profile apply 文件 [--stations 列表] [--dry-run] [--backup 文件] [--report 文件]
                           先备份，再只写入不同的参数（波特率最后），读回并比较
  profile bench 文件 [--station N] [--report 文件]
                           逐台应用：等一台设备应答，应用并验证，等它取下、下一台接上，
                           直到 Ctrl+C</source>
        <translation>Scan and parameter sets:
  scan [--from N] [--to N] [--bauds RATE,...|all] [--first]
                           find the controllers on the line (stations 1 to 249 by default)
  profile save FILE [--with-corrections]
                           save the parameters of --station as a parameter set (the
                           corrections only when asked for)
  profile diff FILE [FILE2]
                           compare the unit (or FILE2) with FILE; status 3 when they differ
  profile apply FILE [--stations LIST] [--dry-run] [--backup FILE] [--report FILE]
                           back up first, then write only what differs (the baud rate last),
                           read back and compare
  profile bench FILE [--station N] [--report FILE]
                           the bench run: wait for a unit to answer, apply and verify, wait
                           for it to go and the next to come, until Ctrl+C</translation>
    </message>
    <message>
        <source>已中断：正在应用的一台未完成</source>
        <translation>interrupted: the unit being given the set is not done</translation>
    </message>
    <message>
        <source>第 %1 台已取下，等待下一台……</source>
        <translation>Unit %1 is gone; waiting for the next...</translation>
    </message>
    <message>
        <source>等待站号 %1 的第 1 台……（Ctrl+C 结束）</source>
        <translation>Waiting for the first unit at station %1... (Ctrl+C ends)</translation>
    </message>
    <message>
        <source>%1 第 %2 台 站号 %3：</source>
        <translation>%1 unit %2, station %3: </translation>
    </message>
    <message>
        <source>完成，写入 %1 项</source>
        <translation>done, %1 written</translation>
    </message>
    <message>
        <source>已写入，读回与文件不同</source>
        <translation>written, read back otherwise than the file says</translation>
    </message>
    <message>
        <source>失败：%1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>，备份 %1</source>
        <translation>, backup %1</translation>
    </message>
    <message>
        <source>%1 波特：应答等待 %2 毫秒，由线路学得（最迟的应答在请求后 %3 毫秒开始）</source>
        <translation>%1 baud: allowance %2 ms, learnt from the line (the latest reply began %3 ms after the request)</translation>
    </message>
    <message>
        <source>%1 波特：应答等待 %2 毫秒，默认值（站号 250 无应答）</source>
        <translation>%1 baud: allowance %2 ms, the default (no reply at station 250)</translation>
    </message>
    <message>
        <source>%1 波特：应答等待 %2 毫秒，默认值（MODBUS TCP 网关自己回答每个请求）</source>
        <translation>%1 baud: allowance %2 ms, the default (a MODBUS TCP gateway answers every request itself)</translation>
    </message>
    <message>
        <source>%1 波特：应答等待 %2 毫秒，由 --timeout 指定</source>
        <translation>%1 baud: allowance %2 ms, set by --timeout</translation>
    </message>
    <message>
        <source>站号 250（%1 波特）：异常应答 %2</source>
        <translation>Station 250 (%1 baud): exception %2</translation>
    </message>
    <message>
        <source>%1 波特：收到意外的字节，%2 个站号以默认等待时间重新询问</source>
        <translation>%1 baud: bytes came unasked for; %2 stations asked again at the default allowance</translation>
    </message>
    <message>
        <source>%1 个站号由网关以异常 %2 应答（无设备应答），计为无应答</source>
        <translation>%1 stations answered by the gateway with exception %2 (no device answered): counted as silent</translation>
    </message>
    <message>
        <source>用法：qm560-cli [选项] 命令

命令：
  read                     读取全部 13 个寄存器
  write 名称 值            写入一个参数，读回并比较
  address                  读取线路上唯一一台控制器的地址
  address --set 新地址     把 --station 的地址改为新地址，并在新地址上验证
  watch [--interval 毫秒] [--count N] [--csv]
                           按间隔（50 到 60000 毫秒）轮询
  ports [--json]           列出串口：COM 号、by-id 名称、厂商、型号、
                           序列号、USB 延迟

选项：
  -d, --device 设备        串口设备路径或 COMn（默认 COM1）
  -b, --baud 波特率        2400、4800、9600、19200 或 38400（默认 9600）
  -a, --station 站号       默认 1
  --timeout 毫秒           应答开始前的等待时间（默认 100）
  --retries N              重试次数（默认 2）
  --echo auto|on|off       适配器回送所发字节（默认 auto：自动识别）
  --json                   每个结果输出一个 JSON 对象
  -v                       在标准错误上显示每个请求和应答
  --lang zh|en             语言
  --force                  写入超出提示范围的值；经 tcp:// 仍写入波特率
  --help, --version

退出状态：0 完成并验证；1 无应答或应答有误；2 命令行或输入有误；
3 读回的值不同；4 串口无法打开。</source>
        <translation>Usage: qm560-cli [options] command

Commands:
  read                     all 13 registers
  write NAME VALUE         one parameter, read back and compared
  address                  the address of the one controller on the line
  address --set NEW        change --station&apos;s address to NEW, verified at NEW
  watch [--interval MS] [--count N] [--csv]
                           poll at the interval (50 to 60000 ms)
  ports [--json]           the serial ports: COM number, by-id name, maker, model,
                           serial, USB latency

Options:
  -d, --device DEVICE      a serial device path, or COMn (default COM1)
  -b, --baud RATE          2400, 4800, 9600, 19200 or 38400 (default 9600)
  -a, --station N          default 1
  --timeout MS             the wait for a reply to begin (default 100)
  --retries N              default 2
  --echo auto|on|off       the adapter hears what it sends (default auto: found out)
  --json                   one JSON object per result
  -v                       every request and reply on standard error
  --lang zh|en             the language
  --force                  write a value outside the hint&apos;s range; write the baud rate over tcp:// anyway
  --help, --version

Exit status: 0 done and verified; 1 no reply or no sound reply; 2 bad command line or input;
3 read back different; 4 the port cannot be opened.</translation>
    </message>
    <message>
        <source>（用 --force 仍写入）</source>
        <translation> (--force to write it anyway)</translation>
    </message>
    <message>
        <source>没有找到串口设备</source>
        <translation>no serial devices found</translation>
    </message>
    <message>
        <source>线路：%1</source>
        <translation>line: %1</translation>
    </message>
</context>
<context>
    <name>qm560::CommandLine</name>
    <message>
        <source>用法：%1 [选项]</source>
        <translation>Usage: %1 [options]</translation>
    </message>
    <message>
        <source>选项：</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>
环境变量：
  QM560_COM&lt;N&gt;       串口 COMN（N 为 1 到 25）的设备，--port 指定的除外

选项和环境变量都没有指定的串口，按 qm560-tool(1) 所说的顺序对应现有的
串口设备。也接受 Qt 自身的选项（-style、-platform 等）。
</source>
        <translation>
Environment:
  QM560_COM&lt;N&gt;       the device of port COMN (N from 1 to 25) unless --port names one

The ports that no option or variable names go to the serial devices present, in
the order that qm560-tool(1) gives. Qt&apos;s own options (-style, -platform, ...) are
taken as well.
</translation>
    </message>
    <message>
        <source>QM560 温湿度控制器的维护工具：经串口（MODBUS RTU）读取和设置控制器。</source>
        <translation>Service tool for the QM560 temperature and humidity controller: reads and
configures it over a serial line (MODBUS RTU).</translation>
    </message>
    <message>
        <source>显示本帮助，然后退出。</source>
        <translation>Show this help and exit.</translation>
    </message>
    <message>
        <source>显示版本，然后退出。</source>
        <translation>Show the version and exit.</translation>
    </message>
    <message>
        <source>窗口的语言：zh（中文）或 en（英文）。</source>
        <translation>Language of the window: zh (Chinese) or en (English).</translation>
    </message>
    <message>
        <source>启动时打开监视窗口（通讯记录、趋势图、CSV 记录）。</source>
        <translation>Open the monitor (traffic log, trend, CSV log) at start-up.</translation>
    </message>
    <message>
        <source>启动时开始把读数记录到 CSV 文件 FILE，接在 FILE 原有的内容之后。</source>
        <translation>Start the monitor&apos;s CSV log of readings into FILE at start-up, appending to what FILE holds.</translation>
    </message>
    <message>
        <source>启动时打开调试窗口（扫描、参数组、校准、线路统计）。</source>
        <translation>Open the commissioning window (scan, parameter sets, calibration, line statistics) at start-up.</translation>
    </message>
    <message>
        <source>详见 &apos;%1 --help&apos;。</source>
        <translation>Try &apos;%1 --help&apos; for more information.</translation>
    </message>
    <message>
        <source>未知选项：%1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <source>把 DEVICE 用作串口 COMN（N 为 1 到 25），代替 QM560_COM&lt;N&gt; 指定的设备；可为几个串口分别给出。N=DEVICE,echo=on 表示适配器收到自己发送的字节（回波），N=DEVICE,echo=off 表示没有；不加时自动判断。</source>
        <translation>Use DEVICE as port COMN (N from 1 to 25), in place of what QM560_COM&lt;N&gt; names; may be given for several ports. N=DEVICE,echo=on: the adapter hears what it sends (an echo); N=DEVICE,echo=off: it does not; without either the tool finds out.</translation>
    </message>
    <message>
        <source>%1 后面缺少值</source>
        <translation>missing value after &apos;%1&apos;</translation>
    </message>
    <message>
        <source>%1 不带值</source>
        <translation>%1 takes no value</translation>
    </message>
    <message>
        <source>多余的参数：&apos;%1&apos;</source>
        <translation>unexpected argument &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--%1 给出了两次</source>
        <translation>--%1 given twice</translation>
    </message>
    <message>
        <source>--port &apos;%1&apos; 不对：应为 N=DEVICE，N 为 %2 到 %3</source>
        <translation>bad --port &apos;%1&apos;: give N=DEVICE with N from %2 to %3</translation>
    </message>
    <message>
        <source>--port %1 给出了两次</source>
        <translation>--port %1 given twice</translation>
    </message>
    <message>
        <source>--lang &apos;%1&apos; 不对：应为 zh 或 en</source>
        <translation>bad --lang &apos;%1&apos;: give zh or en</translation>
    </message>
    <message>
        <source>--csv 需要文件名</source>
        <translation>--csv needs a file name</translation>
    </message>
    <message>
        <source>--port &apos;%1&apos; 不对：回波应为 echo=on、echo=off 或 echo=auto</source>
        <translation>bad --port &apos;%1&apos;: give echo=on, echo=off or echo=auto</translation>
    </message>
</context>
<context>
    <name>qm560::Commission</name>
    <message>
        <source>修改日志</source>
        <translation>Journal</translation>
    </message>
</context>
<context>
    <name>qm560::CommissionWindow</name>
    <message>
        <source>QM560 调试</source>
        <translation>QM560 Commissioning</translation>
    </message>
    <message>
        <source>站号(&amp;S)</source>
        <translation>&amp;Station</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>调试</source>
        <translation>Commissioning</translation>
    </message>
    <message>
        <source>扫描(&amp;1)</source>
        <translation>Scan (&amp;1)</translation>
    </message>
    <message>
        <source>参数组(&amp;2)</source>
        <translation>Parameter sets (&amp;2)</translation>
    </message>
    <message>
        <source>校准(&amp;3)</source>
        <translation>Calibration (&amp;3)</translation>
    </message>
    <message>
        <source>线路统计(&amp;4)</source>
        <translation>Line statistics (&amp;4)</translation>
    </message>
    <message>
        <source>串口已关闭：请先在主窗口打开串口</source>
        <translation>The port is closed: open it in the main window first</translation>
    </message>
    <message>
        <source>COM%1，%2 bps：调试中，主窗口暂停发送</source>
        <translation>COM%1, %2 bps: commissioning, the main window waits</translation>
    </message>
    <message>
        <source>COM%1，%2 bps（主窗口的串口）</source>
        <translation>COM%1, %2 bps (the main window&apos;s port)</translation>
    </message>
    <message>
        <source>记录(&amp;5)</source>
        <translation>Records (&amp;5)</translation>
    </message>
    <message>
        <source>监听(&amp;6)</source>
        <translation>Listen (&amp;6)</translation>
    </message>
    <message>
        <source>线路总览(&amp;7)</source>
        <translation>Line (&amp;7)</translation>
    </message>
</context>
<context>
    <name>qm560::CsvLog</name>
    <message>
        <source>CSV记录已停止：无法写入文件 %1。
原因：%2</source>
        <translation>The CSV log has stopped: the file %1 cannot be written.
Reason: %2</translation>
    </message>
    <message>
        <source>CSV记录</source>
        <translation>CSV log</translation>
    </message>
</context>
<context>
    <name>qm560::Exchange</name>
    <message>
        <source>应答无法识别</source>
        <translation>a reply that cannot be read</translation>
    </message>
    <message>
        <source>功能码不符 %1</source>
        <translation>wrong function %1</translation>
    </message>
    <message>
        <source>寄存器数不符</source>
        <translation>wrong register count</translation>
    </message>
    <message>
        <source>回显与写入的不符</source>
        <translation>the echo is not of the write sent</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>the line was lost</translation>
    </message>
</context>
<context>
    <name>qm560::FileChooser</name>
    <message>
        <source>文件 %1 已存在。
追加到文件末尾，还是替换它？</source>
        <translation>The file %1 exists.
Add to its end, or replace it?</translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Append</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>qm560::Journal</name>
    <message>
        <source>无法写入修改日志 %1：%2</source>
        <translation>Cannot write the journal %1: %2</translation>
    </message>
    <message>
        <source>文件大于 64 MiB</source>
        <translation>the file is larger than 64 MiB</translation>
    </message>
</context>
<context>
    <name>qm560::Lamp</name>
    <message>
        <source>数据采集通讯状态指示</source>
        <translation>Link status</translation>
    </message>
    <message>
        <source>红色</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>黄色</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>绿色</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>等待应答 %1 秒</source>
        <translation>Waiting for a reply for %1 s</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>上次应答 %1 秒前</source>
        <translation>last reply %1 s ago</translation>
    </message>
    <message>
        <source>尚无应答</source>
        <translation>no reply yet</translation>
    </message>
    <message>
        <source>%1；%2</source>
        <translation>%1; %2</translation>
    </message>
</context>
<context>
    <name>qm560::LineOverviewTab</name>
    <message>
        <source>线路总览的站号列表</source>
        <translation>Stations of the line view</translation>
    </message>
    <message>
        <source>空：上次扫描找到的站号</source>
        <translation>empty: the stations the last scan found</translation>
    </message>
    <message>
        <source>站号列表(&amp;T)</source>
        <translation>S&amp;tations</translation>
    </message>
    <message>
        <source>每次读取的间隔</source>
        <translation>Pause between reads</translation>
    </message>
    <message>
        <source>间隔(&amp;P)</source>
        <translation>&amp;Pace</translation>
    </message>
    <message>
        <source>开始(&amp;G)</source>
        <translation>&amp;Go</translation>
    </message>
    <message>
        <source>停止(&amp;H)</source>
        <translation>&amp;Halt</translation>
    </message>
    <message>
        <source>线路总览的状态</source>
        <translation>Line view status</translation>
    </message>
    <message>
        <source>线路总览</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>湿度</source>
        <translation>Humidity</translation>
    </message>
    <message>
        <source>继电器</source>
        <translation>Relays</translation>
    </message>
    <message>
        <source>控制方式</source>
        <translation>Control mode</translation>
    </message>
    <message>
        <source>上次应答(s)</source>
        <translation>Last reply (s)</translation>
    </message>
    <message>
        <source>正常%</source>
        <translation>Good %</translation>
    </message>
    <message>
        <source>中位数(ms)</source>
        <translation>Median (ms)</translation>
    </message>
    <message>
        <source>站号列表有误：%1（如 1-12,15）</source>
        <translation>Bad station list: %1 (such as 1-12,15)</translation>
    </message>
    <message>
        <source>没有要读取的站号：先扫描，或填写站号列表</source>
        <translation>No stations to read: scan first, or type a station list</translation>
    </message>
    <message>
        <source>串口已关闭：请先在主窗口打开串口</source>
        <translation>The port is closed: open it in the main window first</translation>
    </message>
    <message>
        <source>正在轮流读取 %1 台；主窗口暂停发送</source>
        <translation>Reading %1 units in turn; the main window waits</translation>
    </message>
    <message>
        <source>线路正被占用</source>
        <translation>The line is in use</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no reply</translation>
    </message>
</context>
<context>
    <name>qm560::ListenTab</name>
    <message>
        <source>开始监听(&amp;T)</source>
        <translation>Lis&amp;ten</translation>
    </message>
    <message>
        <source>开始监听</source>
        <translation>Listen</translation>
    </message>
    <message>
        <source>监听波特率</source>
        <translation>Listening baud rate</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>波特率(&amp;B)</source>
        <translation>&amp;Baud rate</translation>
    </message>
    <message>
        <source>只听不发：另一台主站的请求和各站的应答</source>
        <translation>Listen only: another master&apos;s requests and its stations&apos; replies</translation>
    </message>
    <message>
        <source>监听状态</source>
        <translation>Listening state</translation>
    </message>
    <message>
        <source>监听到的各站</source>
        <translation>Stations heard</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>CRC错误</source>
        <translation>CRC errors</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>冲突</source>
        <translation>Collisions</translation>
    </message>
    <message>
        <source>最短(ms)</source>
        <translation>Min (ms)</translation>
    </message>
    <message>
        <source>中位数(ms)</source>
        <translation>Median (ms)</translation>
    </message>
    <message>
        <source>P95(ms)</source>
        <translation>P95 (ms)</translation>
    </message>
    <message>
        <source>最长(ms)</source>
        <translation>Max (ms)</translation>
    </message>
    <message>
        <source>轮询周期(ms)</source>
        <translation>Poll period (ms)</translation>
    </message>
    <message>
        <source>另一台主站的写入(&amp;W)</source>
        <translation>The other master&apos;s &amp;writes</translation>
    </message>
    <message>
        <source>另一台主站的写入</source>
        <translation>The other master&apos;s writes</translation>
    </message>
    <message>
        <source>串口正被调试窗口使用</source>
        <translation>The port is in use by the commissioning window</translation>
    </message>
    <message>
        <source>串口已关闭：请先在主窗口打开串口</source>
        <translation>The port is closed: open it in the main window first</translation>
    </message>
    <message>
        <source>停止监听(&amp;T)</source>
        <translation>S&amp;top listening</translation>
    </message>
    <message>
        <source>停止监听</source>
        <translation>Stop listening</translation>
    </message>
    <message>
        <source>等待主窗口的最后一个请求结束…</source>
        <translation>Waiting for the main window&apos;s last request to end...</translation>
    </message>
    <message>
        <source>在 %1 bps 上听…</source>
        <translation>Listening at %1 bps...</translation>
    </message>
    <message>
        <source>监听中：%1 bps</source>
        <translation>Listening: %1 bps</translation>
    </message>
    <message>
        <source>已停止：%1 bps</source>
        <translation>Stopped: %1 bps</translation>
    </message>
    <message>
        <source>已停止：未找到波特率</source>
        <translation>Stopped: no baud rate found</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>%1  站号 %2  %3 = %4</source>
        <translation>%1  station %2  %3 = %4</translation>
    </message>
    <message>
        <source>（之前 %1）</source>
        <translation>(before %1)</translation>
    </message>
    <message>
        <source>［未确认］</source>
        <translation>[not confirmed]</translation>
    </message>
</context>
<context>
    <name>qm560::LogFile</name>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write</translation>
    </message>
    <message>
        <source>只读的存储器</source>
        <translation>the storage is read-only</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>存储器已移除或无法访问</source>
        <translation>the storage was removed or cannot be reached</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>这是一个设备，不是普通文件</source>
        <translation>it is a device, not a regular file</translation>
    </message>
    <message>
        <source>这是一个管道 (FIFO)，不是普通文件</source>
        <translation>it is a pipe (FIFO), not a regular file</translation>
    </message>
    <message>
        <source>这是一个套接字，不是普通文件</source>
        <translation>it is a socket, not a regular file</translation>
    </message>
    <message>
        <source>这不是普通文件</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>文件超出允许的大小</source>
        <translation>the file is larger than allowed</translation>
    </message>
    <message>
        <source>读取的一方已关闭</source>
        <translation>the reader has gone away</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>the file name is too long</translation>
    </message>
    <message>
        <source>写入出错 (错误号 %1)</source>
        <translation>write error (error number %1)</translation>
    </message>
    <message>
        <source>链接指向的文件不存在</source>
        <translation>the link points to no file</translation>
    </message>
</context>
<context>
    <name>qm560::Monitor</name>
    <message>
        <source>[调试]</source>
        <translation>[commissioning]</translation>
    </message>
    <message>
        <source>[监听]</source>
        <translation>[heard]</translation>
    </message>
</context>
<context>
    <name>qm560::MonitorWindow</name>
    <message>
        <source>通讯监视 - QM560智能温湿度控制器工具软件</source>
        <translation>Traffic monitor - QM560 Temperature and Humidity Controller Tool</translation>
    </message>
    <message>
        <source>通讯记录</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>趋势</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>记录CSV...</source>
        <translation>Log CSV...</translation>
    </message>
    <message>
        <source>记录CSV</source>
        <translation>Log CSV</translation>
    </message>
    <message>
        <source>CSV文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>停止CSV记录</source>
        <translation>Stop CSV log</translation>
    </message>
    <message>
        <source>CSV记录到 %1</source>
        <translation>CSV log to %1</translation>
    </message>
    <message>
        <source>CSV记录未运行</source>
        <translation>CSV log not running</translation>
    </message>
</context>
<context>
    <name>qm560::Outcome</name>
    <message>
        <source>已写入</source>
        <translation>written</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>被拒绝</source>
        <translation>refused</translation>
    </message>
    <message>
        <source>已写入，读回不同</source>
        <translation>written, read back different</translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>not written</translation>
    </message>
    <message>
        <source>已发送，未确认</source>
        <translation>sent, not confirmed</translation>
    </message>
</context>
<context>
    <name>qm560::ParameterSet</name>
    <message>
        <source>文件大于 %1 KiB，不是参数组</source>
        <translation>larger than %1 KiB: not a parameter set</translation>
    </message>
    <message>
        <source>文件已存在，不会覆盖</source>
        <translation>the file exists and is not overwritten</translation>
    </message>
</context>
<context>
    <name>qm560::ParameterSetTab</name>
    <message>
        <source>文件无法读取：%1</source>
        <translation>The file cannot be read: %1</translation>
    </message>
    <message>
        <source>不是参数组文件（JSON）：%1</source>
        <translation>Not a parameter set file (JSON): %1</translation>
    </message>
    <message>
        <source>文件的格式或版本不对%1</source>
        <translation>Wrong file format or version%1</translation>
    </message>
    <message>
        <source>文件中的键不对%1</source>
        <translation>Wrong key in the file%1</translation>
    </message>
    <message>
        <source>文件中的值被拒绝%1</source>
        <translation>A value in the file is refused%1</translation>
    </message>
    <message>
        <source>超出范围（%1）</source>
        <translation>out of range (%1)</translation>
    </message>
    <message>
        <source>参数组</source>
        <translation>Parameter set</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>单位及范围</source>
        <translation>Unit and range</translation>
    </message>
    <message>
        <source>设备中的值</source>
        <translation>Unit&apos;s value</translation>
    </message>
    <message>
        <source>文件中的值</source>
        <translation>File&apos;s value</translation>
    </message>
    <message>
        <source>新值</source>
        <translation>New value</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>新值：%1</source>
        <translation>New value: %1</translation>
    </message>
    <message>
        <source>从设备读取(&amp;R)</source>
        <translation>&amp;Read from unit</translation>
    </message>
    <message>
        <source>打开文件(&amp;O)...</source>
        <translation>&amp;Open file...</translation>
    </message>
    <message>
        <source>保存文件(&amp;S)...</source>
        <translation>&amp;Save file...</translation>
    </message>
    <message>
        <source>比较(&amp;C)</source>
        <translation>&amp;Compare</translation>
    </message>
    <message>
        <source>应用(&amp;A)...</source>
        <translation>&amp;Apply...</translation>
    </message>
    <message>
        <source>撤销(&amp;Z)</source>
        <translation>Undo (&amp;Z)</translation>
    </message>
    <message>
        <source>逐台应用(&amp;N)</source>
        <translation>&amp;Next unit run</translation>
    </message>
    <message>
        <source>保存报告(&amp;E)...</source>
        <translation>Save r&amp;eport...</translation>
    </message>
    <message>
        <source>参数组的结果</source>
        <translation>Result of the parameter set</translation>
    </message>
    <message>
        <source>逐台应用的结果</source>
        <translation>Results of the next unit run</translation>
    </message>
    <message>
        <source>相同</source>
        <translation>same</translation>
    </message>
    <message>
        <source>不同</source>
        <translation>different</translation>
    </message>
    <message>
        <source>拒绝：%1</source>
        <translation>refused: %1</translation>
    </message>
    <message>
        <source>串口已关闭：请先在主窗口打开串口</source>
        <translation>The port is closed: open it in the main window first</translation>
    </message>
    <message>
        <source>正在读取站号 %1……</source>
        <translation>Reading station %1...</translation>
    </message>
    <message>
        <source>已读取站号 %1</source>
        <translation>Station %1 read</translation>
    </message>
    <message>
        <source>站号 %1：%2</source>
        <translation>Station %1: %2</translation>
    </message>
    <message>
        <source>打开参数组</source>
        <translation>Open parameter set</translation>
    </message>
    <message>
        <source>参数组 (*.json)</source>
        <translation>Parameter sets (*.json)</translation>
    </message>
    <message>
        <source>已打开 %1</source>
        <translation>Opened %1</translation>
    </message>
    <message>
        <source>有被拒绝的新值，不能保存：</source>
        <translation>Some new values are refused; nothing saved:</translation>
    </message>
    <message>
        <source>保存参数组</source>
        <translation>Save parameter set</translation>
    </message>
    <message>
        <source>已保存 %1</source>
        <translation>Saved %1</translation>
    </message>
    <message>
        <source>新值与设备中的值相同</source>
        <translation>The new values are the unit&apos;s</translation>
    </message>
    <message>
        <source>有 %1 项新值与设备中的值不同</source>
        <translation>%1 new values differ from the unit&apos;s</translation>
    </message>
    <message>
        <source>有被拒绝的新值，不能应用：</source>
        <translation>Some new values are refused; nothing applied:</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>没有要写入的改动</source>
        <translation>Nothing to write</translation>
    </message>
    <message>
        <source>向站号 %1 写入以下参数（先自动备份设备中的值）：</source>
        <translation>Write these parameters to station %1 (the unit&apos;s values are backed up first):</translation>
    </message>
    <message>
        <source>警告：波特率最后写入；写入后设备将以新的波特率应答。</source>
        <translation>Warning: the baud rate is written last; from then on the unit answers at the new rate.</translation>
    </message>
    <message>
        <source>正在写入站号 %1……</source>
        <translation>Writing to station %1...</translation>
    </message>
    <message>
        <source>设备拒绝</source>
        <translation>refused by the unit</translation>
    </message>
    <message>
        <source>读回不符：%1</source>
        <translation>read back as %1</translation>
    </message>
    <message>
        <source>已写入，读回一致</source>
        <translation>written, read back</translation>
    </message>
    <message>
        <source>已写入，未读回</source>
        <translation>written, not read back</translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>not written</translation>
    </message>
    <message>
        <source>已应用：写入 %1 项，读回一致</source>
        <translation>Applied: %1 written and read back</translation>
    </message>
    <message>
        <source>已写入，但有 %1 项读回不符</source>
        <translation>Written, but %1 read back otherwise</translation>
    </message>
    <message>
        <source>备份未能保存，未写入：%1</source>
        <translation>The backup could not be saved, nothing written: %1</translation>
    </message>
    <message>
        <source>未完成：%1</source>
        <translation>Not done: %1</translation>
    </message>
    <message>
        <source>备份：%1</source>
        <translation>Backup: %1</translation>
    </message>
    <message>
        <source>设备现以 %1 bps 应答；主窗口已改用这个波特率</source>
        <translation>The unit now answers at %1 bps; the main window uses that rate now</translation>
    </message>
    <message>
        <source>撤销：写回 %1</source>
        <translation>Undo: write back %1</translation>
    </message>
    <message>
        <source>逐台应用结束：%1 台</source>
        <translation>Next unit run ended: %1 units</translation>
    </message>
    <message>
        <source>把这组新值逐台写入站号 %1：每接上一台并应答，就自动备份并写入，完成时响一声。再按一次“逐台应用”结束。</source>
        <translation>Write these new values to station %1, one unit after another: each unit that answers is backed up and written, with a sound when it is done. Press &quot;Next unit run&quot; again to end.</translation>
    </message>
    <message>
        <source>逐台应用</source>
        <translation>Next unit run</translation>
    </message>
    <message>
        <source>等待第 1 台……</source>
        <translation>Waiting for unit 1...</translation>
    </message>
    <message>
        <source>第 %1 台已取下，等待下一台……</source>
        <translation>Unit %1 removed, waiting for the next...</translation>
    </message>
    <message>
        <source>%1 第 %2 台 站号 %3：</source>
        <translation>%1 unit %2 station %3: </translation>
    </message>
    <message>
        <source>完成，写入 %1 项</source>
        <translation>done, %1 written</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>，备份 %1</source>
        <translation>, backup %1</translation>
    </message>
    <message>
        <source>保存报告</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>站号列表</source>
        <translation>Stations</translation>
    </message>
    <message>
        <source>如 1-12,15；空：上面的站号</source>
        <translation>such as 1-12,15; empty: the station above</translation>
    </message>
    <message>
        <source>站号列表(&amp;T)</source>
        <translation>S&amp;tations</translation>
    </message>
    <message>
        <source>包括校正值(&amp;I)</source>
        <translation>&amp;Include corrections</translation>
    </message>
    <message>
        <source>包括校正值</source>
        <translation>Include corrections</translation>
    </message>
    <message>
        <source>校正值属于每台设备自己；不勾选时，读取、保存和应用都不包括它们</source>
        <translation>The corrections belong to each unit; unchecked, reading, saving and applying leave them out</translation>
    </message>
    <message>
        <source>站号列表有误：%1（如 1-12,15）</source>
        <translation>Bad station list: %1 (such as 1-12,15)</translation>
    </message>
    <message>
        <source>站号 %1 在本窗口中还没有备份，无法撤销</source>
        <translation>Station %1 has no backup from this window yet: nothing to undo</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>站号 %1：%2，不写入</source>
        <translation>Station %1: %2, not written to</translation>
    </message>
    <message>
        <source>站号 %1：没有要写入的改动</source>
        <translation>Station %1: nothing to change</translation>
    </message>
    <message>
        <source>站号 %1：</source>
        <translation>Station %1: </translation>
    </message>
    <message>
        <source>向 %1 台设备写入以下参数（每台先自动备份设备中的值）：</source>
        <translation>Write these parameters to %1 units (each one backed up first):</translation>
    </message>
    <message>
        <source>应用到站号列表</source>
        <translation>Apply to the station list</translation>
    </message>
    <message>
        <source>%1 应用到站号列表：%2 台</source>
        <translation>%1 applying to the station list: %2 units</translation>
    </message>
    <message>
        <source>站号 %1：%2，未写入</source>
        <translation>Station %1: %2, not written</translation>
    </message>
    <message>
        <source>相同，未写入</source>
        <translation>same, nothing written</translation>
    </message>
    <message>
        <source>已写入 %1 项，读回一致</source>
        <translation>%1 written, read back the same</translation>
    </message>
    <message>
        <source>%1 台：一致 %2，不同 %3，失败 %4</source>
        <translation>%1 units: same %2, different %3, failed %4</translation>
    </message>
    <message>
        <source>已停止：还有 %1 台未写入</source>
        <translation>Stopped: %1 units not written to</translation>
    </message>
    <message>
        <source>报告已保存：%1 台，%2</source>
        <translation>Report saved: %1 units, %2</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>被拒绝的新值</source>
        <translation>Refused new value</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>qm560::PortMap</name>
    <message>
        <source>COM%1: 无设备</source>
        <translation>COM%1: no device</translation>
    </message>
    <message>
        <source>序列号 %1</source>
        <translation>serial %1</translation>
    </message>
</context>
<context>
    <name>qm560::Record</name>
    <message>
        <source>✓ 合格</source>
        <translation>✓ pass</translation>
    </message>
    <message>
        <source>✗ 不合格</source>
        <translation>✗ fail</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>QM560 调试记录</source>
        <translation>QM560 commissioning record</translation>
    </message>
    <message>
        <source>记录编号：</source>
        <translation>Record ID: </translation>
    </message>
    <message>
        <source>结果：</source>
        <translation>Result: </translation>
    </message>
    <message>
        <source>现场</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>技术员</source>
        <translation>Technician</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>程序</source>
        <translation>Tool</translation>
    </message>
    <message>
        <source>设备未应答：</source>
        <translation>The unit did not answer: </translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>应为</source>
        <translation>Expected</translation>
    </message>
    <message>
        <source>之前</source>
        <translation>Before</translation>
    </message>
    <message>
        <source>之后</source>
        <translation>After</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>结束时的测量值：</source>
        <translation>Measured at the end: </translation>
    </message>
    <message>
        <source>校准</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>本次未校准</source>
        <translation>Not calibrated in this job</translation>
    </message>
    <message>
        <source>参考仪表</source>
        <translation>Reference instrument</translation>
    </message>
    <message>
        <source>证书编号</source>
        <translation>Certificate no.</translation>
    </message>
    <message>
        <source>证书日期</source>
        <translation>Certificate date</translation>
    </message>
    <message>
        <source>量</source>
        <translation>Quantity</translation>
    </message>
    <message>
        <source>参考值</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>平均值</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>离散</source>
        <translation>Spread</translation>
    </message>
    <message>
        <source>原校正值</source>
        <translation>Correction before</translation>
    </message>
    <message>
        <source>新校正值</source>
        <translation>Correction after</translation>
    </message>
    <message>
        <source>剩余偏差</source>
        <translation>Remaining</translation>
    </message>
    <message>
        <source>允差</source>
        <translation>Tolerance</translation>
    </message>
    <message>
        <source>通信统计</source>
        <translation>Communication</translation>
    </message>
    <message>
        <source>请求 %1，正常 %2，无应答 %3，CRC错误 %4，异常 %5</source>
        <translation>Requests %1, good %2, no reply %3, CRC errors %4, exceptions %5</translation>
    </message>
    <message>
        <source>响应时间 (毫秒)：最小 %1，中位数 %2，95%% %3，最大 %4</source>
        <translation>Response (ms): min %1, median %2, 95%% %3, max %4</translation>
    </message>
    <message>
        <source>安装人员签字</source>
        <translation>Installer (signature)</translation>
    </message>
    <message>
        <source>见证人签字</source>
        <translation>Witness (signature)</translation>
    </message>
    <message>
        <source>QM560 线路汇总</source>
        <translation>QM560 line summary</translation>
    </message>
    <message>
        <source>记录编号</source>
        <translation>Record ID</translation>
    </message>
    <message>
        <source>%1 台：合格 %2，不合格 %3</source>
        <translation>%1 units: pass %2, fail %3</translation>
    </message>
    <message>
        <source>在 %1 波特读取站号 %2 的寄存器 0 到 12，%3 次：%4</source>
        <translation>read registers 0 to 12 of station %2 at %1 baud, %3 times: %4</translation>
    </message>
</context>
<context>
    <name>qm560::RecordTab</name>
    <message>
        <source>记录文件夹(&amp;F)</source>
        <translation>Record &amp;folder</translation>
    </message>
    <message>
        <source>记录文件夹</source>
        <translation>Record folder</translation>
    </message>
    <message>
        <source>空着则不写记录</source>
        <translation>empty: no records</translation>
    </message>
    <message>
        <source>现场(&amp;I)</source>
        <translation>S&amp;ite</translation>
    </message>
    <message>
        <source>现场</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>位置(&amp;L)</source>
        <translation>&amp;Location</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>技术员(&amp;E)</source>
        <translation>T&amp;echnician</translation>
    </message>
    <message>
        <source>技术员</source>
        <translation>Technician</translation>
    </message>
    <message>
        <source>序列号(&amp;N)</source>
        <translation>Serial &amp;number</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>参考仪表(&amp;R)</source>
        <translation>&amp;Reference instrument</translation>
    </message>
    <message>
        <source>参考仪表</source>
        <translation>Reference instrument</translation>
    </message>
    <message>
        <source>证书编号(&amp;C)</source>
        <translation>&amp;Certificate no.</translation>
    </message>
    <message>
        <source>证书编号</source>
        <translation>Certificate no.</translation>
    </message>
    <message>
        <source>证书日期(&amp;D)</source>
        <translation>Certificate &amp;date</translation>
    </message>
    <message>
        <source>证书日期</source>
        <translation>Certificate date</translation>
    </message>
    <message>
        <source>温度允差(℃)</source>
        <translation>Temperature tolerance (°C)</translation>
    </message>
    <message>
        <source>湿度允差(%RH)</source>
        <translation>Humidity tolerance (%RH)</translation>
    </message>
    <message>
        <source>修改日志</source>
        <translation>Journal</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>来源</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>写入值</source>
        <translation>Value written</translation>
    </message>
    <message>
        <source>之前</source>
        <translation>Before</translation>
    </message>
    <message>
        <source>读回</source>
        <translation>Read back</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>刷新修改日志(&amp;G)</source>
        <translation>Refresh the journal(&amp;G)</translation>
    </message>
    <message>
        <source>修改日志：</source>
        <translation>Journal: </translation>
    </message>
    <message>
        <source>无法建立文件夹</source>
        <translation>cannot make the folder</translation>
    </message>
    <message>
        <source>无法保存记录：%1</source>
        <translation>Cannot save the record: %1</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>撤销所选(&amp;U)</source>
        <translation>&amp;Undo the selected</translation>
    </message>
    <message>
        <source>撤销所选的修改</source>
        <translation>Undo the selected change</translation>
    </message>
    <message>
        <source>请先在修改日志中选择一条</source>
        <translation>Select an entry of the journal first</translation>
    </message>
    <message>
        <source>这一条没有记下之前的值，无法撤销</source>
        <translation>The entry does not hold the value before: it cannot be undone</translation>
    </message>
    <message>
        <source>不认识的参数 %1，无法撤销</source>
        <translation>Unknown parameter %1: it cannot be undone</translation>
    </message>
    <message>
        <source>这一条写在 %1 上，现在打开的是 %2：未撤销</source>
        <translation>The entry was written on %1, the open port is %2: not undone</translation>
    </message>
    <message>
        <source>串口已关闭：请先在主窗口打开串口</source>
        <translation>The port is closed: open it in the main window first</translation>
    </message>
    <message>
        <source>把站号 %1 的设备的地址改回 %2？</source>
        <translation>Give the unit at station %1 its address %2 back?</translation>
    </message>
    <message>
        <source>把站号 %1 的 %2 从 %3 改回 %4？</source>
        <translation>Set %2 of station %1 from %3 back to %4?</translation>
    </message>
    <message>
        <source>先确认设备在站号 %1 应答。</source>
        <translation>The unit is first checked to answer at station %1.</translation>
    </message>
    <message>
        <source>先确认设备仍是 %1，写入后读回。</source>
        <translation>The unit is first checked to still hold %1; the value is read back after the write.</translation>
    </message>
    <message>
        <source>撤销修改</source>
        <translation>Undo a change</translation>
    </message>
    <message>
        <source>正在撤销……</source>
        <translation>Undoing…</translation>
    </message>
    <message>
        <source>线路正忙：未撤销</source>
        <translation>The line is busy: not undone</translation>
    </message>
    <message>
        <source>串口已关闭</source>
        <translation>The port is closed</translation>
    </message>
    <message>
        <source>站号 %1：%2，未撤销</source>
        <translation>Station %1: %2, not undone</translation>
    </message>
    <message>
        <source>站号 %1 的 %2 现为 %3，不是这一条写入的 %4：未撤销</source>
        <translation>%2 of station %1 is now %3, not the %4 the entry wrote: not undone</translation>
    </message>
    <message>
        <source>撤销：站号 %1 的 %2 改回 %3：%4</source>
        <translation>Undo: %2 of station %1 back to %3: %4</translation>
    </message>
    <message>
        <source>读回 %1</source>
        <translation>read back %1</translation>
    </message>
    <message>
        <source>这一条的地址 %1 有误：未撤销</source>
        <translation>The entry&apos;s address %1 is not valid: not undone</translation>
    </message>
    <message>
        <source>站号 %1 已有设备应答：地址未改回</source>
        <translation>A unit answers at station %1 already: the address is not given back</translation>
    </message>
    <message>
        <source>撤销：站号 %1 的设备的地址改回 %2：%3</source>
        <translation>Undo: the unit at station %1 given its address %2 back: %3</translation>
    </message>
</context>
<context>
    <name>qm560::RegisterMap</name>
    <message>
        <source>温度值</source>
        <translation>Temp.</translation>
    </message>
    <message>
        <source>℃</source>
        <translation>°C</translation>
    </message>
    <message>
        <source>湿度值</source>
        <translation>Humidity</translation>
    </message>
    <message>
        <source>%RH</source>
        <translation>%RH</translation>
    </message>
    <message>
        <source>继电状态</source>
        <translation>Relays</translation>
    </message>
    <message>
        <source>0-未吸合 1-继电器1吸合 2-继电器2吸合 3-继电器都吸合</source>
        <translation>0-all off 1-relay 1 on 2-relay 2 on 3-both on</translation>
    </message>
    <message>
        <source>温度上限</source>
        <translation>Temp. max</translation>
    </message>
    <message>
        <source>值范围为：0.10到100.00</source>
        <translation>Range: 0.10 to 100.00</translation>
    </message>
    <message>
        <source>温度下限</source>
        <translation>Temp. min</translation>
    </message>
    <message>
        <source>值范围为：0.10到99.99</source>
        <translation>Range: 0.10 to 99.99</translation>
    </message>
    <message>
        <source>温度回差</source>
        <translation>Temp. hyst.</translation>
    </message>
    <message>
        <source>值范围为：-10.00到10.00</source>
        <translation>Range: -10.00 to 10.00</translation>
    </message>
    <message>
        <source>温度校正</source>
        <translation>Temp. offset</translation>
    </message>
    <message>
        <source>湿度上限</source>
        <translation>RH max</translation>
    </message>
    <message>
        <source>湿度下限</source>
        <translation>RH min</translation>
    </message>
    <message>
        <source>湿度回差</source>
        <translation>RH hyst.</translation>
    </message>
    <message>
        <source>湿度校正</source>
        <translation>RH offset</translation>
    </message>
    <message>
        <source>控制模式</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>1-加热加湿 2-降温除湿</source>
        <translation>1-heat/humidify 2-cool/dehumidify</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>值:2400,4800,9600,19200,38400</source>
        <translation>Values: 2400,4800,9600,19200,38400</translation>
    </message>
</context>
<context>
    <name>qm560::Remote</name>
    <message>
        <source>设备服务器的波特率不会随 tcp:// 改变；请改用 rfc2217://，或在服务器上设置</source>
        <translation>device server&apos;s rate does not follow on tcp://; use rfc2217:// or set the server</translation>
    </message>
</context>
<context>
    <name>qm560::ScanTab</name>
    <message>
        <source>1 加热加湿</source>
        <translation>1 heat/humidify</translation>
    </message>
    <message>
        <source>2 降温除湿</source>
        <translation>2 cool/dry</translation>
    </message>
    <message>
        <source>扫描范围</source>
        <translation>Scan range</translation>
    </message>
    <message>
        <source>起始站号</source>
        <translation>First station</translation>
    </message>
    <message>
        <source>结束站号</source>
        <translation>Last station</translation>
    </message>
    <message>
        <source>站号从(&amp;F)</source>
        <translation>Stations &amp;from</translation>
    </message>
    <message>
        <source>到(&amp;T)</source>
        <translation>&amp;to</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>扫描 %1 bps</source>
        <translation>Scan at %1 bps</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>应答等待时间</source>
        <translation>Turnaround allowance</translation>
    </message>
    <message>
        <source>应答等待(&amp;W)</source>
        <translation>Turnaround allo&amp;wance</translation>
    </message>
    <message>
        <source>开始扫描(&amp;B)</source>
        <translation>&amp;Begin scan</translation>
    </message>
    <message>
        <source>停止(&amp;P)</source>
        <translation>Sto&amp;p</translation>
    </message>
    <message>
        <source>扫描进度</source>
        <translation>Scan progress</translation>
    </message>
    <message>
        <source>找到的设备</source>
        <translation>Units found</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>响应时间(ms)</source>
        <translation>Response (ms)</translation>
    </message>
    <message>
        <source>温度(℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>湿度(%RH)</source>
        <translation>Humidity (%RH)</translation>
    </message>
    <message>
        <source>控制模式</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>使用(&amp;U)</source>
        <translation>&amp;Use</translation>
    </message>
    <message>
        <source>选中一行后“使用”：主窗口改用它的站号和波特率</source>
        <translation>Choose a row and &quot;Use&quot;: the main window takes its station and baud rate</translation>
    </message>
    <message>
        <source>请至少选择一种波特率。</source>
        <translation>Choose at least one baud rate.</translation>
    </message>
    <message>
        <source>串口已关闭：请先在主窗口打开串口。</source>
        <translation>The port is closed: open it in the main window first.</translation>
    </message>
    <message>
        <source>等待主窗口的请求结束……</source>
        <translation>Waiting for the main window&apos;s request to end...</translation>
    </message>
    <message>
        <source>剩余时间未知</source>
        <translation>time left unknown</translation>
    </message>
    <message>
        <source>约剩 %1 秒</source>
        <translation>about %1 s left</translation>
    </message>
    <message>
        <source>站号 %1，%2 bps；已找到 %3；%4</source>
        <translation>Station %1, %2 bps; found %3; %4</translation>
    </message>
    <message>
        <source>找到</source>
        <translation>found</translation>
    </message>
    <message>
        <source>有设备，应答无法识别</source>
        <translation>something there, reply not understood</translation>
    </message>
    <message>
        <source>扫描结束：找到 %1 台，用时 %2 秒</source>
        <translation>Scan done: %1 found in %2 s</translation>
    </message>
    <message>
        <source>扫描已停止：找到 %1 台</source>
        <translation>Scan stopped: %1 found</translation>
    </message>
    <message>
        <source>串口已断开：找到 %1 台</source>
        <translation>The port was lost: %1 found</translation>
    </message>
    <message>
        <source>自动（由线路学得，至多 %1 ms + 3.5 字符）</source>
        <translation>automatic (learnt from the line, at most %1 ms + 3.5 characters)</translation>
    </message>
    <message>
        <source>使用中的应答等待时间</source>
        <translation>Allowance in use</translation>
    </message>
    <message>
        <source>%1 bps：应答等待 %2 ms，由线路学得（最迟的应答在 %3 ms 开始）</source>
        <translation>%1 bps: allowance %2 ms, learnt from the line (the latest reply began at %3 ms)</translation>
    </message>
    <message>
        <source>%1 bps：应答等待 %2 ms，默认值（站号 250 无应答）</source>
        <translation>%1 bps: allowance %2 ms, the default (no reply at station 250)</translation>
    </message>
    <message>
        <source>%1 bps：应答等待 %2 ms，默认值（MODBUS TCP 网关自己回答每个请求）</source>
        <translation>%1 bps: allowance %2 ms, the default (a MODBUS TCP gateway answers every request itself)</translation>
    </message>
    <message>
        <source>%1 bps：应答等待 %2 ms，手动设定</source>
        <translation>%1 bps: allowance %2 ms, set by hand</translation>
    </message>
    <message>
        <source>；收到意外的字节，%1 个站号以默认等待时间重新询问</source>
        <translation>; bytes came unasked for, %1 stations asked again at the default allowance</translation>
    </message>
</context>
<context>
    <name>qm560::StatisticsTab</name>
    <message>
        <source>最多 %1 次</source>
        <translation>at most %1</translation>
    </message>
    <message>
        <source>线路统计</source>
        <translation>Line statistics</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>CRC错误</source>
        <translation>CRC errors</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Exceptions</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>其他</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>最短(ms)</source>
        <translation>Min (ms)</translation>
    </message>
    <message>
        <source>中位数(ms)</source>
        <translation>Median (ms)</translation>
    </message>
    <message>
        <source>P95(ms)</source>
        <translation>P95 (ms)</translation>
    </message>
    <message>
        <source>最长(ms)</source>
        <translation>Max (ms)</translation>
    </message>
    <message>
        <source>响应时间分布：选中一行</source>
        <translation>Response times: choose a row</translation>
    </message>
    <message>
        <source>响应时间分布</source>
        <translation>Response times</translation>
    </message>
    <message>
        <source>清零(&amp;L)</source>
        <translation>C&amp;lear</translation>
    </message>
    <message>
        <source>站号 %1 的响应时间分布（%2 次正常应答）</source>
        <translation>Response times of station %1 (%2 good replies)</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>错误%</source>
        <translation>Errors %</translation>
    </message>
    <message>
        <source>从未应答的站号</source>
        <translation>Stations that never answered</translation>
    </message>
    <message>
        <source>清零以来，主窗口和调试窗口的所有请求（按站号和波特率）</source>
        <translation>Every request of the main window and the commissioning window since cleared (by station and baud rate)</translation>
    </message>
    <message>
        <source>%1 bps：%2</source>
        <translation>%1 bps: %2</translation>
    </message>
    <message>
        <source>%1 个站号从未应答（%2）</source>
        <translation>%1 stations never answered (%2)</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>线路中断</source>
        <translation>Line outages</translation>
    </message>
    <message>
        <source>%1 起 %2 秒</source>
        <translation>from %1 for %2 s</translation>
    </message>
    <message>
        <source>%1 起，仍未恢复</source>
        <translation>from %1, still down</translation>
    </message>
    <message>
        <source>线路中断 %1 次，共 %2 秒：%3</source>
        <translation>line down %1 times, %2 s in all: %3</translation>
    </message>
    <message>
        <source>回波不符</source>
        <translation>Echo differs</translation>
    </message>
</context>
<context>
    <name>qm560::TrafficView</name>
    <message>
        <source>文本文件 (*.txt *.log);;所有文件 (*)</source>
        <translation>Text files (*.txt *.log);;All files (*)</translation>
    </message>
    <message>
        <source>通讯记录</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>保存...</source>
        <translation>Save...</translation>
    </message>
    <message>
        <source>记录到文件...</source>
        <translation>Log to file...</translation>
    </message>
    <message>
        <source>请求 %1    正常 %2    CRC错误 %3    异常 %4    无应答 %5</source>
        <translation>Requests %1    Good %2    CRC errors %3    Exceptions %4    No reply %5</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>保存通讯记录</source>
        <translation>Save traffic log</translation>
    </message>
    <message>
        <source>无法保存文件 %1。
原因：%2</source>
        <translation>The file %1 cannot be saved.
Reason: %2</translation>
    </message>
    <message>
        <source>通讯记录到文件</source>
        <translation>Traffic log to file</translation>
    </message>
    <message>
        <source>停止记录到文件</source>
        <translation>Stop logging to file</translation>
    </message>
    <message>
        <source>记录到文件已停止：无法写入文件 %1。
原因：%2</source>
        <translation>Logging to file has stopped: the file %1 cannot be written.
Reason: %2</translation>
    </message>
</context>
<context>
    <name>qm560::TrendChart</name>
    <message>
        <source>吸合</source>
        <translation>on</translation>
    </message>
    <message>
        <source>未吸合</source>
        <translation>off</translation>
    </message>
    <message>
        <source>继电器1 %1  继电器2 %2</source>
        <translation>Relay 1 %1  relay 2 %2</translation>
    </message>
    <message>
        <source>温度 (℃)</source>
        <translation>Temperature (°C)</translation>
    </message>
    <message>
        <source>湿度 (%RH)</source>
        <translation>Humidity (%RH)</translation>
    </message>
    <message>
        <source>温度上限</source>
        <translation>Temp. max</translation>
    </message>
    <message>
        <source>温度下限</source>
        <translation>Temp. min</translation>
    </message>
    <message>
        <source>湿度上限</source>
        <translation>RH max</translation>
    </message>
    <message>
        <source>湿度下限</source>
        <translation>RH min</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>湿度</source>
        <translation>Humidity</translation>
    </message>
    <message>
        <source>温湿度趋势图</source>
        <translation>Temperature and humidity trend</translation>
    </message>
    <message>
        <source>1分钟</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>10分钟</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>1小时</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>最新 %1：温度 %2 ℃，湿度 %3 %RH</source>
        <translation>Latest %1: temperature %2 °C, humidity %3 %RH</translation>
    </message>
    <message>
        <source>尚无数据</source>
        <translation>no data yet</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>  无数据</source>
        <translation>  no data</translation>
    </message>
    <message>
        <source>  温度 %1 ℃  湿度 %2 %RH</source>
        <translation>  temperature %1 °C  humidity %2 %RH</translation>
    </message>
    <message>
        <source>继电器1</source>
        <translation>Relay 1</translation>
    </message>
    <message>
        <source>继电器2</source>
        <translation>Relay 2</translation>
    </message>
    <message>
        <source>滚轮缩放时间，拖出矩形放大，双击复位</source>
        <translation>Wheel: zoom the time; drag a rectangle: zoom in; double-click: reset</translation>
    </message>
    <message>
        <source>复位缩放</source>
        <translation>Reset zoom</translation>
    </message>
    <message>
        <source>显示全部限值</source>
        <translation>All limits in view</translation>
    </message>
    <message>
        <source>值轴包含窗口内的全部上下限和回差</source>
        <translation>The value axes take in every limit and hysteresis band of the time shown</translation>
    </message>
    <message>
        <source>温度回差</source>
        <translation>Temp. hyst.</translation>
    </message>
    <message>
        <source>湿度回差</source>
        <translation>RH hyst.</translation>
    </message>
</context>
<context>
    <name>qm560::TypedValues</name>
    <message>
        <source>已输入，未写入；Esc 恢复</source>
        <translation>Typed, not written yet; Esc restores</translation>
    </message>
</context>
<context>
    <name>qm560::frmMain</name>
    <message>
        <source>QM560智能温湿度控制器工具软件</source>
        <translation>QM560 Temperature and Humidity Controller Tool</translation>
    </message>
    <message>
        <source>MODBUS设置</source>
        <translation>MODBUS settings</translation>
    </message>
    <message>
        <source>设备地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>功 能 码</source>
        <translation>Function</translation>
    </message>
    <message>
        <source>超始地址</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>设备地址修改操作</source>
        <translation>Device address change</translation>
    </message>
    <message>
        <source>将地址      修改为  </source>
        <translation>From                to  </translation>
    </message>
    <message>
        <source>读地址</source>
        <translation>Read address</translation>
    </message>
    <message>
        <source>执行</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>串口号</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>None</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>串口发送数据</source>
        <translation>Data sent</translation>
    </message>
    <message>
        <source>串口接收数据</source>
        <translation>Data received</translation>
    </message>
    <message>
        <source>成功接收/循环 计数</source>
        <translation>Received / cycle count</translation>
    </message>
    <message>
        <source>数据及参数查询</source>
        <translation>Data and parameters</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>单次</source>
        <translation>Once</translation>
    </message>
    <message>
        <source>监视...</source>
        <translation>Monitor...</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Cyclic</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>定时时长(ms)</source>
        <translation>Period (ms)</translation>
    </message>
    <message>
        <source>产品手册及资料下载地址</source>
        <translation>Manuals and downloads</translation>
    </message>
    <message>
        <source>COM%1 没有对应的串口设备</source>
        <translation>COM%1 has no serial device</translation>
    </message>
    <message>
        <source>%1：没有这个设备</source>
        <translation>%1: no such device</translation>
    </message>
    <message>
        <source>%1：另一个程序正在使用这个串口</source>
        <translation>%1: another program is using this port</translation>
    </message>
    <message>
        <source>%1：没有打开它的权限。请把用户加入 %2 组，然后重新登录</source>
        <translation>%1: no permission to open it. Add the user to the group %2, then log in again</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>原设备地址</source>
        <translation>Present address</translation>
    </message>
    <message>
        <source>目标设备地址</source>
        <translation>New address</translation>
    </message>
    <message>
        <source>成功接收计数</source>
        <translation>Receptions</translation>
    </message>
    <message>
        <source>循环计数</source>
        <translation>Polls</translation>
    </message>
    <message>
        <source>设置%1</source>
        <translation>Set %1</translation>
    </message>
    <message>
        <source>%1：连接被拒绝</source>
        <translation>%1: connection refused</translation>
    </message>
    <message>
        <source>%1：无法到达主机</source>
        <translation>%1: host unreachable</translation>
    </message>
    <message>
        <source>%1：连接超时</source>
        <translation>%1: connection timed out</translation>
    </message>
    <message>
        <source>%1：找不到主机</source>
        <translation>%1: no such host</translation>
    </message>
    <message>
        <source>调试...</source>
        <translation>Commission...</translation>
    </message>
</context>
<context>
    <name>qm560::msg</name>
    <message>
        <source>你输入的设备地址格式有误!</source>
        <translation>The device address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的功能码格式有误!</source>
        <translation>The function code you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的数据长度格式有误!</source>
        <translation>The data length you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的起始地址格式有误!</source>
        <translation>The start address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的数据长度格式有误,正确的值应该为1-13!</source>
        <translation>The data length you entered is not valid, it should be 1-13!</translation>
    </message>
    <message>
        <source>你输入的设备地址格式有误,正确的值应该为0-255!</source>
        <translation>The device address you entered is not valid, it should be 0-255!</translation>
    </message>
    <message>
        <source>你输入的功能码格式有误,正确的值应该为0-255!</source>
        <translation>The function code you entered is not valid, it should be 0-255!</translation>
    </message>
    <message>
        <source>你输入的起始地址格式有误,正确的值应该为0-255!</source>
        <translation>The start address you entered is not valid, it should be 0-255!</translation>
    </message>
    <message>
        <source>打开串口出错，请确定串口是否已被占用</source>
        <translation>The serial port is not open: check whether another program is using it</translation>
    </message>
    <message>
        <source>你输入的定时时长格式有误，应该为数字，值范围为50-60000!</source>
        <translation>The timer period you entered is not valid: it must be a number from 50 to 60000!</translation>
    </message>
    <message>
        <source>你输入的值有误，请输入0-9的数据，不能含字母！</source>
        <translation>The value you entered is not valid: enter digits 0-9, no letters!</translation>
    </message>
    <message>
        <source>你输入的值有误，正确的值范围为-10到10!</source>
        <translation>The value you entered is not valid: the valid range is -10 to 10!</translation>
    </message>
    <message>
        <source>你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!</source>
        <translation>The value you entered is not valid: the valid values are 2400, 4800, 9600, 19200 or 38400!</translation>
    </message>
    <message>
        <source>你输入的值超出可写入的范围，正确的值范围为-327.66到327.68!</source>
        <translation>The value you entered is outside the range that can be written: -327.66 to 327.68!</translation>
    </message>
    <message>
        <source>你输入的值超出可写入的范围，正确的值范围为0到65535!</source>
        <translation>The value you entered is outside the range that can be written: 0 to 65535!</translation>
    </message>
    <message>
        <source>你输入的原设备地址格式有误!</source>
        <translation>The present device address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的目标设备地址格式有误!</source>
        <translation>The new device address you entered is not valid!</translation>
    </message>
    <message>
        <source>请指定正确的设备地址，正确值范围为1-250</source>
        <translation>Please give a valid device address, from 1 to 250</translation>
    </message>
    <message>
        <source>请指定正确的设备地址，正确值范围为1-250!</source>
        <translation>Please give a valid device address, from 1 to 250!</translation>
    </message>
    <message>
        <source>你输入的原设备地址有误，正确值范围为1-255!</source>
        <translation>The present device address you entered is wrong, the valid range is 1-255!</translation>
    </message>
    <message>
        <source>请选择端口</source>
        <translation>Please choose a port</translation>
    </message>
    <message>
        <source>串口已打开或被占用！</source>
        <translation>The serial port is already open or in use!</translation>
    </message>
    <message>
        <source>出错提示</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>qm560::traffic</name>
    <message>
        <source>正常</source>
        <translation>good</translation>
    </message>
    <message>
        <source>CRC错误</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>异常码 %1</source>
        <translation>exception %1</translation>
    </message>
    <message>
        <source>不完整 %1/%2</source>
        <translation>incomplete %1/%2</translation>
    </message>
    <message>
        <source>站号 %1</source>
        <translation>station %1</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>未发送 接收计数 %1 &gt; 循环计数 %2</source>
        <translation>not sent: receive count %1 &gt; cycle count %2</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>sent</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>received</translation>
    </message>
    <message>
        <source>TCP 发送</source>
        <translation>TCP sent</translation>
    </message>
    <message>
        <source>TCP 接收</source>
        <translation>TCP received</translation>
    </message>
    <message>
        <source>回波不符：总线冲突或接线错误</source>
        <translation>echo differs: collision or wiring</translation>
    </message>
    <message>
        <source>线路中断</source>
        <translation>line lost</translation>
    </message>
    <message>
        <source>线路恢复 %1，中断 %2 秒</source>
        <translation>line back %1, down %2 s</translation>
    </message>
</context>
</TS>
