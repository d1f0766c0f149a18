<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>FailureText</name>
    <message>
        <source>The service at %1 refused the connection or could not be reached. Check that it is running and that the service address (url in the settings) is right.</source>
        <translation>位于 %1 的服务拒绝了连接或无法访问。请检查服务是否在运行，以及 服务地址（设置中的 url）是否正确。</translation>
    </message>
    <message>
        <source>The certificate of %1 was not trusted (%2). Check the service address (url in the settings), or ask the service&apos;s operator.</source>
        <translation>%1 的证书不受信任（%2）。请检查 服务地址（设置中的 url），或询问服务的运营方。</translation>
    </message>
    <message>
        <source>The service answered with HTTP status %1 instead of a reply. Try again later, or check the service address (url in the settings).</source>
        <translation>服务返回了 HTTP 状态 %1，而不是回复。请稍后再试，或检查 服务地址（设置中的 url）。</translation>
    </message>
    <message>
        <source>The service redirected the request to %1, which was not followed. If the service has moved, correct the service address (url in the settings).</source>
        <translation>服务把请求重定向到 %1，程序没有跟随。如果服务已迁移，请更正 服务地址（设置中的 url）。</translation>
    </message>
    <message>
        <source>The service&apos;s reply was larger than %1 MiB and was dropped. Check that the service address (url in the settings) points to the account service.</source>
        <translation>服务的回复超过 %1 MiB，已丢弃。请检查 服务地址（设置中的 url）是否指向账号服务。</translation>
    </message>
    <message>
        <source>The service&apos;s reply was not text. Check that the service address (url in the settings) points to the account service.</source>
        <translation>服务的回复不是文本。请检查 服务地址（设置中的 url）是否指向账号服务。</translation>
    </message>
    <message>
        <source>The request failed: %1. Check the network and the service address (url in the settings).</source>
        <translation>请求失败：%1。请检查网络和 服务地址（设置中的 url）。</translation>
    </message>
    <message>
        <source>Too many requests were waiting for the service, so this one was not sent. Try again when the window is no longer busy.</source>
        <translation>等待服务的请求过多，此请求未发送。请在窗口不忙时再试。</translation>
    </message>
    <message>
        <source>The service&apos;s reply was cut short. Try again.</source>
        <translation>服务的回复不完整。请再试一次。</translation>
    </message>
    <message>
        <source>No session was opened: later requests go out without one.</source>
        <translation>未建立会话：之后的请求将不带会话发送。</translation>
    </message>
    <message>
        <source>The service at %1 sent nothing for %2 seconds.</source>
        <translation>位于 %1 的服务在 %2 秒内没有发送任何内容。</translation>
    </message>
    <message>
        <source>Try again later.</source>
        <translation>请稍后再试。</translation>
    </message>
    <message>
        <source>The service at %1 did not finish its reply within %2 seconds, so it was abandoned.</source>
        <translation>位于 %1 的服务未能在 %2 秒内完成回复，已放弃。</translation>
    </message>
    <message>
        <source>The service closed the connection without a reply.</source>
        <translation>服务未回复就关闭了连接。</translation>
    </message>
    <message>
        <source>The request was not sent again; try again.</source>
        <translation>请求没有被重新发送；请再试一次。</translation>
    </message>
    <message>
        <source>The request had gone out, so the account may have been created: try logging in with it before registering again.</source>
        <translation>请求已经发出，账号可能已经创建：请先试着用它登录，再决定是否重新注册。</translation>
    </message>
    <message>
        <source>The request had gone out, so the password may have been changed: try logging in with the new password before trying again.</source>
        <translation>请求已经发出，密码可能已经修改：请先试着用新密码登录，再决定是否重试。</translation>
    </message>
    <message>
        <source>The request had gone out, so the other sessions may have been logged out: ask for the login state in one of them before trying again.</source>
        <translation>请求已经发出，其他会话可能已被注销：请先在其中一个会话里获取登录状态信息，再决定是否重试。</translation>
    </message>
    <message>
        <source>no reason was given</source>
        <translation>没有给出原因</translation>
    </message>
    <message>
        <source>The service&apos;s reply could not be read: its head had too many or too large header lines, or none. Check that the service address (url in the settings) points to the account service.</source>
        <translation>无法读取服务的回复：其头部的字段行过多或过大，或一行也没有。请检查 服务地址（设置中的 url）是否指向账户服务。</translation>
    </message>
    <message>
        <source>A proxy on the way to the service asked for a user name and password (HTTP status 407).</source>
        <translation>通往服务途中的某个代理要求提供用户名和密码（HTTP 状态 407）。</translation>
    </message>
    <message>
        <source>The proxy %1 asked for a user name and password (HTTP status 407), or refused the ones it was given.</source>
        <translation>代理 %1 要求提供用户名和密码（HTTP 状态 407），或拒绝了所给的用户名和密码。</translation>
    </message>
    <message>
        <source>Set them in the http_proxy or https_proxy variable, as http://user:password@host:port, or ask the network&apos;s administrator.</source>
        <translation>请在 http_proxy 或 https_proxy 变量中以 http://用户:密码@主机:端口 的形式设置，或询问网络管理员。</translation>
    </message>
    <message>
        <source>The service asked for a login (HTTP status 401), which this program does not do. Check that the service address (url in the settings) points to the account service.</source>
        <translation>服务要求登录网站（HTTP 状态 401），本程序不进行此类登录。请检查 服务地址（设置中的 url）是否指向账户服务。</translation>
    </message>
    <message>
        <source>The session ended before the service replied, so the reply was not waited for.</source>
        <translation>会话在服务回复之前已结束，因此没有再等待回复。</translation>
    </message>
    <message>
        <source>The session ended before this request went out, so it was not sent.</source>
        <translation>会话在此请求发出之前已结束，因此没有发送。</translation>
    </message>
    <message>
        <source>The proxy %1 could not be reached, or would not connect to the service (%2). Check the http_proxy and https_proxy variables, and that the proxy is running and lets this service through.</source>
        <translation>无法连接到代理 %1，或代理不肯连接到服务（%2）。请检查 http_proxy 和 https_proxy 变量，并确认代理正在运行且允许访问此服务。</translation>
    </message>
    <message>
        <source>What came back is a web page, not a reply of the account service: most often a network that wants you to sign in first (a captive portal), a proxy&apos;s error page, or a wrong address. Open any web page in a browser to see whether the network asks for a sign-in, and check the service address (url in the settings).</source>
        <translation>收到的是一个网页，而不是账号服务的回复：多半是要求先登录的网络（认证门户）、代理的错误页，或者地址有误。请在浏览器中打开任意网页，看网络是否要求登录，并检查服务地址（设置中的 url）。</translation>
    </message>
    <message>
        <source>What came back does not look like a reply of the account service: most often a network that wants you to sign in first (a captive portal), a proxy, or a wrong address. Open any web page in a browser to see whether the network asks for a sign-in, and check the service address (url in the settings).</source>
        <translation>收到的内容看起来不像账号服务的回复：多半是要求先登录的网络（认证门户）、代理，或者地址有误。请在浏览器中打开任意网页，看网络是否要求登录，并检查服务地址（设置中的 url）。</translation>
    </message>
    <message>
        <source>The service&apos;s reply could not be decrypted with the configured des_key. Check the des_key setting: Settings… in the output area&apos;s menu, or Ctrl+, opens it.</source>
        <translation>无法用所配置的 des_key 解密服务的回复。请检查 des_key 设置：输出区菜单中的“设置…”或 Ctrl+, 可打开设置。</translation>
    </message>
    <message>
        <source>The service at %1 sent nothing for 1 second.</source>
        <translation>位于 %1 的服务在 1 秒内没有发送任何内容。</translation>
    </message>
    <message>
        <source>The service at %1 did not finish its reply within 1 second, so it was abandoned.</source>
        <translation>位于 %1 的服务未能在 1 秒内完成回复，已放弃。</translation>
    </message>
</context>
<context>
    <name>IniSyntax</name>
    <message>
        <source>a section line must be of the form [name].</source>
        <translation>节所在的行必须写成 [名称] 的形式。</translation>
    </message>
    <message>
        <source>the line is neither a [section], a comment nor key = value.</source>
        <translation>该行既不是 [节]、注释，也不是“键 = 值”。</translation>
    </message>
    <message>
        <source>the setting %1 stands before any section. Put it under [service].</source>
        <translation>设置 %1 位于所有节之前。请把它放在 [service] 之下。</translation>
    </message>
    <message>
        <source>%1 stands alone, without &quot;=&quot; and a value. Write it as %1 = value, or remove the line.</source>
        <translation>%1 单独成行，没有“=”和值。请写成 %1 = 值，或删除这一行。</translation>
    </message>
</context>
<context>
    <name>SettingRules</name>
    <message>
        <source>The setting url is missing or empty. Set it to the service&apos;s http or https address.</source>
        <translation>缺少设置 url 或其为空。请将其设为服务的 http 或 https 地址。</translation>
    </message>
    <message>
        <source>The setting url is not an http or https address with a host. Set it to the service&apos;s address, for example http://service.example/app.php?appid=...</source>
        <translation>设置 url 不是带主机名的 http 或 https 地址。请将其设为服务的地址，例如 http://service.example/app.php?appid=...</translation>
    </message>
    <message>
        <source>The setting url names port 0, where no service can listen. Give the service&apos;s port, or none for the default.</source>
        <translation>设置 url 指定了端口 0，服务无法在该端口监听。请填写服务的端口，或不写以使用默认端口。</translation>
    </message>
    <message>
        <source>The setting mutual_key is missing or empty. Set it to the application credential that the service issued.</source>
        <translation>缺少设置 mutual_key 或其为空。请将其设为服务签发的应用凭据。</translation>
    </message>
    <message>
        <source>The setting mutual_key holds &quot;%1&quot;, which cannot travel in a request: it must be printable characters without &quot;&amp;&quot;, &quot;=&quot; or blanks. Copy it again from what the service issued.</source>
        <translation>设置 mutual_key 含有“%1”，无法随请求发送：它必须由可打印字符组成，且不含“&amp;”、“=”或空白。请从服务签发的内容重新复制。</translation>
    </message>
    <message>
        <source>The setting des_key is missing or empty. Set it to the pass phrase shared with the service.</source>
        <translation>缺少设置 des_key 或其为空。请将其设为与服务共享的口令。</translation>
    </message>
    <message>
        <source>The setting des_key is longer than %1 characters. Set it to the pass phrase shared with the service.</source>
        <translation>设置 des_key 超过 %1 个字符。请将其设为与服务共享的口令。</translation>
    </message>
    <message>
        <source>The setting des_key holds a character that is not printable ASCII. Use only letters, digits, blanks and ASCII punctuation.</source>
        <translation>设置 des_key 含有非可打印 ASCII 字符。请只使用字母、数字、空格和 ASCII 标点。</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>%1, line %2: %3</source>
        <translation>%1，第 %2 行：%3</translation>
    </message>
    <message>
        <source>%1 is not a setting of [service]; the settings are url, mutual_key and des_key.</source>
        <translation>%1 不是 [service] 的设置；可用的设置是 url、mutual_key 和 des_key。</translation>
    </message>
    <message>
        <source>the setting %1 is set a second time (first on line %2). Keep one.</source>
        <translation>设置 %1 被重复设置（第一次在第 %2 行）。请只保留一处。</translation>
    </message>
    <message>
        <source>the value of %1 holds a control character, which is never part of a setting. Retype the value.</source>
        <translation>%1 的值含有控制字符，设置中不应出现控制字符。请重新输入该值。</translation>
    </message>
    <message>
        <source>the value of %1 is in quotes and holds a quote or a backslash, so it cannot be read for certain. Write the value without the surrounding quotes.</source>
        <translation>%1 的值带有引号，且其中含有引号或反斜杠，无法确定其含义。请去掉两边的引号后再写。</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>A des_key that starts and ends with a double quote cannot be written; change the pass phrase.</source>
        <translation>首尾都是双引号的 des_key 无法写入；请更换口令。</translation>
    </message>
    <message>
        <source>A des_key cannot start or end with a blank.</source>
        <translation>des_key 不能以空白开头或结尾。</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>ZAVIK settings</source>
        <translation>ZAVIK 设置</translation>
    </message>
    <message>
        <source>Show the pass phrase</source>
        <translation>显示口令</translation>
    </message>
    <message>
        <source>Service address (url):</source>
        <translation>服务地址（url）：</translation>
    </message>
    <message>
        <source>Application credential (mutual_key):</source>
        <translation>应用凭据（mutual_key）：</translation>
    </message>
    <message>
        <source>Pass phrase (des_key):</source>
        <translation>口令（des_key）：</translation>
    </message>
    <message>
        <source>Read again</source>
        <translation>重新读取</translation>
    </message>
    <message>
        <source>Enter what the service gave you. It is written to this file, readable by you only:</source>
        <translation>请填写服务提供给您的信息。它们将写入下面的文件，只有您本人可以读取：</translation>
    </message>
    <message>
        <source>Enter what the service gave you. It is written to this file, readable by you only (%1 links to it):</source>
        <translation>请填写服务提供给您的信息。它们将写入下面的文件，只有您本人可以读取（%1 是指向它的链接）：</translation>
    </message>
    <message>
        <source>The service&apos;s address, such as %1</source>
        <translation>服务的地址，例如 %1</translation>
    </message>
    <message>
        <source>such as 32 hex digits</source>
        <translation>例如 32 位十六进制数字</translation>
    </message>
    <message>
        <source>The application credential the service issued, such as 32 hex digits.</source>
        <translation>服务签发的应用凭据，例如 32 位十六进制数字。</translation>
    </message>
    <message>
        <source>printable ASCII</source>
        <translation>可打印 ASCII 字符</translation>
    </message>
    <message>
        <source>The pass phrase shared with the service: printable ASCII, at most %1 characters.</source>
        <translation>与服务共用的口令：可打印 ASCII 字符，最多 %1 个。</translation>
    </message>
    <message>
        <source>Open settings…</source>
        <translation>打开设置…</translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source>The settings file %1 does not exist. Create it with a [service] section that sets url, mutual_key and des_key (an example is in %2), run zavik --setup, or name another file with --config.</source>
        <translation>设置文件 %1 不存在。请创建它，在 [service] 节中设置 url、mutual_key 和 des_key（示例见 %2），或运行 zavik --setup，或用 --config 指定其他文件。</translation>
    </message>
    <message>
        <source>%1 is a folder, not a settings file. Name the settings file itself with --config.</source>
        <translation>%1 是一个文件夹，而不是设置文件。请用 --config 指定设置文件本身。</translation>
    </message>
    <message>
        <source>The settings file %1 cannot be read. Check its permissions.</source>
        <translation>无法读取设置文件 %1。请检查其权限。</translation>
    </message>
    <message>
        <source>The settings file %1 is larger than %2 KiB; it holds three short settings. Check that --config names the right file.</source>
        <translation>设置文件 %1 超过 %2 KiB；它只应包含三项简短的设置。请检查 --config 指定的文件是否正确。</translation>
    </message>
    <message>
        <source>The settings file %1 is not UTF-8 text. Save it as UTF-8.</source>
        <translation>设置文件 %1 不是 UTF-8 文本。请以 UTF-8 保存。</translation>
    </message>
    <message>
        <source>The folder %1 cannot be created. Check its permissions.</source>
        <translation>无法创建文件夹 %1。请检查其权限。</translation>
    </message>
    <message>
        <source>The settings file %1 cannot be written: %2.</source>
        <translation>无法写入设置文件 %1：%2。</translation>
    </message>
    <message>
        <source>The settings file %1 can be read by other users, and it holds secrets. Make it private with: chmod 600 %1</source>
        <translation>设置文件 %1 可被其他用户读取，而其中含有机密。请执行以下命令使其私有：chmod 600 %1</translation>
    </message>
    <message>
        <source>There is no settings file to read: neither HOME nor XDG_CONFIG_HOME is set to an absolute path. Set one of them, or name the file with --config.</source>
        <translation>没有可读取的设置文件：HOME 和 XDG_CONFIG_HOME 都没有设为绝对路径。请设置其中之一，或用 --config 指定文件。</translation>
    </message>
    <message>
        <source>%1 is not a regular file (a pipe, a socket or a device). Name the settings file itself with --config.</source>
        <translation>%1 不是普通文件（而是管道、套接字或设备）。请用 --config 指定设置文件本身。</translation>
    </message>
    <message>
        <source>The settings file %1 is a link to %2, which does not exist. Correct the link, run zavik --setup to write %2, or name another file with --config.</source>
        <translation>设置文件 %1 是指向 %2 的链接，而 %2 不存在。请更正该链接，运行 zavik --setup 写入 %2，或用 --config 指定其他文件。</translation>
    </message>
    <message>
        <source>The settings file %1 was changed by another program after it was read, so nothing was written. Read it again, then save.</source>
        <translation>设置文件 %1 在读取之后被其他程序修改过，因此没有写入任何内容。请重新读取，然后再保存。</translation>
    </message>
    <message>
        <source>The settings file %1 is a chain of more than %2 links, more than the system follows, so nothing was written. Shorten the chain, or name the file at its end with --config.</source>
        <translation>设置文件 %1 的链接超过 %2 层，多于系统所能跟随的层数，因此没有写入任何内容。请缩短这串链接，或用 --config 指定其末端的文件。</translation>
    </message>
    <message>
        <source>The settings file %1 would be larger than %2 KiB, which the program refuses to read, so nothing was written. Remove lines it does not need, then save.</source>
        <translation>设置文件 %1 将超过 %2 KiB，程序会拒绝读取，因此没有写入任何内容。请删除不需要的行，然后再保存。</translation>
    </message>
    <message>
        <source>The settings file %1 does not exist. Create it with a [service] section that sets url, mutual_key and des_key (an example, zavik.conf.example, is in the app folder of the program&apos;s sources), run zavik --setup, or name another file with --config.</source>
        <translation>设置文件 %1 不存在。请创建它，在 [service] 节中设置 url、mutual_key 和 des_key（示例 zavik.conf.example 在程序源码的 app 文件夹中），或运行 zavik --setup，或用 --config 指定其他文件。</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Desktop client for the ZAVIK account service.</source>
        <translation>ZAVIK 账号服务的桌面客户端。</translation>
    </message>
    <message>
        <source>Read the settings from FILE instead of %1.</source>
        <translation>从 FILE 读取设置，而不是 %1。</translation>
    </message>
    <message>
        <source>Print the encrypted requests and the raw replies (category zavik.trace).</source>
        <translation>输出加密的请求和原始回复（日志类别 zavik.trace）。</translation>
    </message>
    <message>
        <source>Ask for the settings in a dialog and write them, then start.</source>
        <translation>在对话框中询问设置并写入文件，然后启动。</translation>
    </message>
    <message>
        <source>Run zavik --help to see the options.</source>
        <translation>运行 zavik --help 查看选项。</translation>
    </message>
    <message>
        <source>unexpected argument &quot;%1&quot;. To read the settings from a file, write: zavik --config %1</source>
        <translation>意外的参数“%1”。若要从文件读取设置，请写：zavik --config %1</translation>
    </message>
    <message>
        <source>There is no display to open the window on. Start zavik from a desktop session.</source>
        <translation>没有可以打开窗口的显示器。请在桌面会话中启动 zavik。</translation>
    </message>
    <message>
        <source>Setup cancelled; nothing was written.</source>
        <translation>设置已取消；没有写入任何内容。</translation>
    </message>
    <message>
        <source>Keys in the window: F5 ends the session and opens a new one; Enter presses the tab&apos;s own button; Ctrl+PgDown and Ctrl+PgUp switch tabs; Ctrl+Q closes the window (after the log-out); Ctrl+, opens the settings. The output area&apos;s menu has the trace and About.</source>
        <translation>窗口中的按键：F5 结束本会话并打开新会话；Enter 按下当前选项卡自己的按钮；Ctrl+PgDown 和 Ctrl+PgUp 切换选项卡；Ctrl+Q 关闭窗口（先注销）；Ctrl+, 打开设置。输出区的菜单中有跟踪记录和“关于”。</translation>
    </message>
    <message>
        <source>More in the manual: man zavik</source>
        <translation>更多内容见使用手册：man zavik</translation>
    </message>
    <message>
        <source>The settings are open in the window already running on %1.</source>
        <translation>设置已在使用 %1 运行的窗口中打开。</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>没有写入任何内容。</translation>
    </message>
    <message>
        <source>Open the settings in the window already running on the settings file, or else in a dialog of their own, and end.</source>
        <translation>在已使用该设置文件运行的窗口中打开设置，若没有这样的窗口则单独打开设置对话框，然后结束。</translation>
    </message>
    <message>
        <source>%1 asks for the settings in a window, and there is no display. Run it from a desktop session, or edit %2 by hand.</source>
        <translation>%1 需要在窗口中询问设置，但没有显示器。请在桌面会话中运行，或手动编辑 %2。</translation>
    </message>
</context>
<context>
    <name>TFrmMain</name>
    <message>
        <source>Nothing was sent: the box %1 holds &quot;&amp;&quot;, which the service cannot receive. Remove it and try again.</source>
        <translation>未发送任何内容：输入框 %1 中含有“&amp;”，服务无法接收。请删除后再试。</translation>
    </message>
    <message numerus="yes">
        <source>This has happened %n times since the box opened.</source>
        <translation>
            <numerusform>自此框打开以来，已发生 %n 次。</numerusform>
        </translation>
    </message>
    <message>
        <source>Press F5 to connect again.</source>
        <translation>按 F5 重新连接。</translation>
    </message>
    <message>
        <source>The user name of the new account.</source>
        <translation>新账号的用户名。</translation>
    </message>
    <message>
        <source>The password of the new account.</source>
        <translation>新账号的密码。</translation>
    </message>
    <message>
        <source>The same password again, to rule out a typing error.</source>
        <translation>再输入一次同样的密码，以排除输入错误。</translation>
    </message>
    <message>
        <source>Your QQ number, if the service asks for it.</source>
        <translation>你的 QQ 号（如果服务要求）。</translation>
    </message>
    <message>
        <source>Your e-mail address.</source>
        <translation>你的电子邮箱地址。</translation>
    </message>
    <message>
        <source>The verification code, if the service gave you one.</source>
        <translation>验证码（如果服务给过你）。</translation>
    </message>
    <message>
        <source>Your mobile phone number.</source>
        <translation>你的手机号码。</translation>
    </message>
    <message>
        <source>A security question of your choice.</source>
        <translation>你自己选的密保问题。</translation>
    </message>
    <message>
        <source>The answer to the security question.</source>
        <translation>密保问题的答案。</translation>
    </message>
    <message>
        <source>The user name of whoever invited you, if anyone.</source>
        <translation>邀请你的人的用户名（如果有）。</translation>
    </message>
    <message>
        <source>Create the account with the values above.</source>
        <translation>用上面填写的内容创建账号。</translation>
    </message>
    <message>
        <source>The user name to log in with.</source>
        <translation>用来登录的用户名。</translation>
    </message>
    <message>
        <source>The password of that user name.</source>
        <translation>该用户名的密码。</translation>
    </message>
    <message>
        <source>Log in; an accepted log-in starts the heartbeat every 15 minutes.</source>
        <translation>登录；登录成功后每 15 分钟发送一次心跳包。</translation>
    </message>
    <message>
        <source>Ask the service for the state of the login.</source>
        <translation>向服务查询登录状态。</translation>
    </message>
    <message>
        <source>Send a heartbeat now, to keep the login alive.</source>
        <translation>立即发送一次心跳包，保持登录。</translation>
    </message>
    <message>
        <source>End this account&apos;s logins in other sessions, with the user name and password above.</source>
        <translation>用上面的用户名和密码，注销该账号在其他会话中的登录。</translation>
    </message>
    <message>
        <source>The user name whose password is to change.</source>
        <translation>要修改密码的用户名。</translation>
    </message>
    <message>
        <source>The current password.</source>
        <translation>当前的密码。</translation>
    </message>
    <message>
        <source>The new password.</source>
        <translation>新的密码。</translation>
    </message>
    <message>
        <source>The new password again, to rule out a typing error.</source>
        <translation>再输入一次新密码，以排除输入错误。</translation>
    </message>
    <message>
        <source>Change the password.</source>
        <translation>修改密码。</translation>
    </message>
    <message>
        <source>Replies from the service</source>
        <translation>服务的回复</translation>
    </message>
    <message>
        <source>The service answered the handshake with nothing, so no session was opened: later requests go out without one.</source>
        <translation>服务对握手没有返回任何内容，因此没有建立会话：之后的请求将不带会话发送。</translation>
    </message>
    <message>
        <source>You are logged in, so this button is off. To log in again, press F5: it logs this session out and opens a new one.</source>
        <translation>您已登录，因此此按钮不可用。如需重新登录，请按 F5：它会注销本会话并打开一个新会话。</translation>
    </message>
    <message>
        <source>Waiting for the reply to %1…</source>
        <translation>正在等待%1的回复…</translation>
    </message>
    <message>
        <source>the handshake</source>
        <translation>握手</translation>
    </message>
    <message>
        <source>the log-out</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>正在连接 %1…</translation>
    </message>
    <message>
        <source>An empty reply came.</source>
        <translation>收到了空回复。</translation>
    </message>
    <message>
        <source>The latest reply of the service, or why none came.</source>
        <translation>服务的最新回复，或没有回复的原因。</translation>
    </message>
    <message>
        <source>Copy all</source>
        <translation>全部复制</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Show trace</source>
        <translation>显示跟踪记录</translation>
    </message>
    <message>
        <source>About ZAVIK</source>
        <translation>关于 ZAVIK</translation>
    </message>
    <message>
        <source>ZAVIK trace</source>
        <translation>ZAVIK 跟踪记录</translation>
    </message>
    <message>
        <source>No request has gone out yet.</source>
        <translation>还没有发出任何请求。</translation>
    </message>
    <message numerus="yes">
        <source>The last %n requests and replies as they went out and came back, the newest last; no key or pass phrase is in them.</source>
        <translation>
            <numerusform>最近 %n 次请求和回复，按发出和收到时的原样列出，最新的在最后；其中没有密钥或口令。</numerusform>
        </translation>
    </message>
    <message>
        <source>ZAVIK %1, a client for the ZAVIK account service.</source>
        <translation>ZAVIK %1，ZAVIK 账号服务的客户端。</translation>
    </message>
    <message>
        <source>Settings file: %1</source>
        <translation>设置文件：%1</translation>
    </message>
    <message>
        <source>Keys:</source>
        <translation>按键：</translation>
    </message>
    <message>
        <source>F5: end the session and open a new one.</source>
        <translation>F5：结束本会话并打开新会话。</translation>
    </message>
    <message>
        <source>Enter: press the tab&apos;s own button.</source>
        <translation>Enter：按下当前选项卡自己的按钮。</translation>
    </message>
    <message>
        <source>Ctrl+PgDown, Ctrl+PgUp: switch tabs.</source>
        <translation>Ctrl+PgDown、Ctrl+PgUp：切换选项卡。</translation>
    </message>
    <message>
        <source>Ctrl+,: open the settings.</source>
        <translation>Ctrl+,：打开设置。</translation>
    </message>
    <message>
        <source>Ctrl+Q: close the window.</source>
        <translation>Ctrl+Q：关闭窗口。</translation>
    </message>
    <message numerus="yes">
        <source>%n trace lines; the latest request was %1.</source>
        <translation>
            <numerusform>共 %n 行跟踪记录；最近一次请求是%1。</numerusform>
        </translation>
    </message>
    <message>
        <source>The manual: man zavik</source>
        <translation>使用手册：man zavik</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>设置…</translation>
    </message>
</context>
</TS>
