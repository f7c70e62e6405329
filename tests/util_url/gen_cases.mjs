// Writes the URL case table from Node's URL and URLSearchParams:
//   node gen_cases.mjs > cases.json
// The C++ tests read the committed table; Node is needed only to regenerate it.

const B = {
  http: 'http://example.org/foo/bar',
  deep: 'https://user:pw@example.com:8443/a/b/c?q=1#f',
  api: 'https://api.example.com/',
  query: 'http://h/dir/file?x=1',
  cb: 'http://127.0.0.1:42819/oauth2/callback',
  file: 'file:///home/u/doc.txt',
  drive: 'file:///C:/dir/file',
  fhost: 'file://server/share/x',
  sc: 'sc://host/a/b',
  opaque: 'mailto:someone@example.com?subject=hi',
  app: 'app://localhost/index.html',
};

const groups = {
  // Absolute URLs of special schemes: case, default ports, empty paths.
  absolute: [
    'https://example.com', 'HTTPS://EXAMPLE.COM/Path', 'https://Example.COM:443/',
    'https://example.com:8443', 'http://example.com:80/x', 'http://example.com:0/',
    'http://example.com:65535/', 'http://example.com:65536/', 'http://example.com:00080/',
    'http://example.com:8a/', 'http://example.com:/', 'ws://h:80/', 'wss://h:443/chat',
    'wss://h:80/', 'ftp://h:21/pub', 'ftp://h:22/', 'http://h:443/', 'https://h:80/',
    'http://example.com?', 'http://example.com#', 'http://example.com/?#',
    'http://example.com/a?b#c', 'https://api.example.com/launcher/manifest/quillmere-prod_en.json',
    'http:example.com/x', 'http:/example.com/x', 'https:\\\\example.com\\a\\b',
    'http:///example.com/', 'http:', 'https://', 'http://?x', 'http://#x', 'http:///',
  ],
  // Stripping and removal of controls, tabs and newlines.
  whitespace: [
    '  https://example.com/  ', '\u0001https://example.com/\u001f', 'ht\ttp://exa\nmple.com/p\ra',
    'https://example.com/a b', 'https://example.com/?a b', 'https://example.com/#a b',
    ' \t\n', '\u0000http://h/\u0000',
  ],
  // User information.
  userinfo: [
    'https://user@example.com/', 'https://user:pass@example.com/', 'https://:pass@example.com/',
    'https://user:@example.com/', 'https://@example.com/', 'https://a@b@c/', 'https://a:b:c@h/',
    'https://us er:p@ss@h/', 'https://%41:%3A@h/', 'http://@/', 'http://u@/', 'http://u:p@h:99/x',
    'https://ü:é@h/', 'https://a\\b@h/', 'sc://a\\b@h/',
  ],
  // Hosts: percent-decoding, forbidden code points, IDNA for ASCII.
  hosts: [
    'http://EXAMPLE.com./', 'http://%41%42.com/', 'http://ex%2Eample.com/', 'http://a%20b/',
    'http://a b/', 'http://a<b/', 'http://a>b/', 'http://a^b/', 'http://a|b/', 'http://a%b/',
    'http://a%25b/', 'http://a%00b/', 'http://[/', 'http://a]b/', 'http://a*b/', 'http://a$b/',
    'http://a_b-c/', 'http://a..b/', 'http://.a/', 'http://a./', 'http://../', 'http://%2e/',
    'http://xn--nxasmq6b.com/', 'http://localhost:3000/', 'http://h\u007fx/',
    'sc://a%b/', 'sc://a b/', 'sc://a<b/', 'sc://A%41/', 'sc://[::1]/', 'sc://ü/', 'sc://a^b/',
    'sc://%00/', 'sc://\u0001x/', 'sc://h:65536/', 'sc://h:1/', 'sc://:1/', 'sc:///x', 'sc://',
    'http://h:1:2/', 'http://[::1]:8080/x',
  ],
  // Domains outside ASCII: UTS #46 mapping, then Punycode.
  idna: [
    'https://faß.ExAmPlE/', 'http://ü.com/', 'http://Ü.COM/', 'http://%C3%BC.com/', 'http://ü%41.com/',
    'http://ß.de/', 'http://é.fr:8080/p', 'http://Ⅷ.com/', 'https://ＥＸＡＭＰＬＥ.com/', 'http://ÄÖÜ/',
    'http://a.b。ü/', 'http://１２７.０.０.１/', 'http://xn--tda.ü/', 'http://ü%2e.com/',
    'http://a\u200db/', 'http://\u00ad/', 'http://ü<.com/', 'http://ü.127.0.0.1/', 'http://%FF.com/',
    'http://%C3.com/', 'wss://ü.example/chat', 'sc://ü/',
    // Symbols and emoji, hyphens at a label's ends, empty labels: browsers take them.
    'https://%e2%98%83', 'http://☃.net/', 'http://💩.la/', 'http://-x-.ü/', 'http://ab--c.ü/',
    'http://a..ü/', 'http://ü..',
    // A label already in Punycode must decode to a valid one.
    'http://XN--nxasmq6b.com/', 'http://xn--a.com/', 'http://x.xn--ab/', 'http://xn--/',
    'http://xn--zca.com/', 'http://xn--ZCA.com/',
    // Right-to-left text: each label must keep the bidi rule.
    'http://a.\u05d0/', 'http://a\u05d0.com/', 'http://\u0661/',
  ],
  // IPv4 in decimal, hex, octal and short forms.
  ipv4: [
    'http://127.0.0.1/', 'http://127.1/', 'http://127.0.1/', 'http://0x7f.1/', 'http://0X7F.0.0.1/',
    'http://2130706433/', 'http://0177.0.0.1/', 'http://017700000001/', 'http://0x7f000001/',
    'http://127.0.0.1./', 'http://127.0.0.1../', 'http://1.2.3.4.5/', 'http://256.0.0.1/',
    'http://1.256/', 'http://1.65536/', 'http://1.2.65536/', 'http://4294967295/',
    'http://4294967296/', 'http://0x100000000/', 'http://0/', 'http://0x/', 'http://0x.0x.0/',
    'http://09/', 'http://08.1/', 'http://1.2.x/', 'http://x.1/', 'http://1.x/', 'http://0x1g/',
    'http://1.2.3.09/', 'http://999999999999999999999/', 'http://%31%32%37.1/', 'http://127.1:42819/',
    'sc://127.1/', 'http://127.0.0.1:42819/oauth2/callback', 'http://127.1:42819/oauth2/callback',
    'http://127.0.0.1:42819/oauth2/./callback', 'http://127.0.0.1:80/oauth2/callback',
  ],
  // IPv6 parsing and compressed serialisation.
  ipv6: [
    'http://[::1]/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[::]/', 'http://[1::]/',
    'http://[1:0:0:2::3]/', 'http://[1:0:0:2:0:0:0:3]/', 'http://[2001:DB8::A]/',
    'http://[0:1:0:1:0:1:0:1]/', 'http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8:9]/',
    'http://[1:2:3:4:5:6:7]/', 'http://[::ffff:127.0.0.1]/', 'http://[::127.0.0.1]/',
    'http://[::1.2.3]/', 'http://[::1.2.3.4.5]/', 'http://[::1.2.3.256]/', 'http://[::1.02.3.4]/',
    'http://[1:2:3:4:5:6:1.2.3.4]/', 'http://[1:2:3:4:5:6:7:1.2.3.4]/', 'http://[:::1]/',
    'http://[1:::2]/', 'http://[1::2::3]/', 'http://[:1]/', 'http://[1:]/', 'http://[12345::]/',
    'http://[g::]/', 'http://[::1]x/', 'http://[::1/', 'http://[::%31]/', 'http://[0::0:0]:81/',
    'http://[1:0::0:0:0:0:1]/', 'http://[::0000:00001]/',
  ],
  // Paths: dot segments, encoded dots, backslashes, encoding.
  paths: [
    'http://h/a/./b', 'http://h/a/../b', 'http://h/a/b/..', 'http://h/a/b/.', 'http://h/../../a',
    'http://h/%2e/a', 'http://h/%2E%2e/a/b', 'http://h/a/.%2e/b', 'http://h/a/%2e./b',
    'http://h/a/%2e%2E', 'http://h/a/.../b', 'http://h/a/..%2f/b', 'http://h/a\\b\\..\\c',
    'sc://h/a\\b/../c', 'sc://h/a/../b/./c', 'http://h//a//b', 'http://h/a%2fb', 'http://h/%zz',
    'http://h/a"b<c>d`e{f}g|h^i', 'http://h/a#b#c', 'http://h/é', 'http://h/%C3%A9',
    'http://h/?a?b', 'http://h/a;b=c', 'http://h/ /', 'http://h/\u0001', 'sc:/..//x', 'sc:/.//x',
    'http://h/.', 'http://h/..', 'http://h/a/..?q', 'http://h/a/.#f', 'http://h/^',
  ],
  // Query and fragment encode sets.
  queryFragment: [
    "http://h/?a'b", "sc://h/?a'b", 'http://h/?a"b<c>d#e"f<g>h`i', 'http://h/?a%20b+c',
    'http://h/?é', 'http://h/#é', 'http://h/?a#b?c#d', 'http://h/?`{}|^', 'http://h/#`{}|^',
    'http://h/?%zz', 'app://localhost/?x=1#y',
  ],
  // Non-special schemes: opaque paths, app:, mailto:.
  nonSpecial: [
    'mailto:someone@example.com', 'MAILTO:Someone@Example.com?Subject=Hi%20there',
    'mailto:a b', 'mailto:a\u0001b', 'mailto:é', 'data:text/plain,hi#frag', 'javascript:alert(1)',
    'app://localhost/', 'app://LOCALHOST/index.html', 'app://localhost', 'app:/index.html',
    'app:index.html', 'urn:isbn:123', 'sc:', 'a+b-c.d:x', '1a:x', '+a:x', 'a_b:x', 'sc://h:80/',
    'sc://user:pw@h/p', 'sc://h?x#y', 'sc:/path', 'sc:/', 'sc://h/a/../../..', 'sc://h/..',
    'sc:/a/../..', 'nonspecial:/.//p', 'non-special:opaque  ?hi', 'non-special:opaque  #hi',
    'non-special:a b', 'mailto:a ?x', 'foo://host/^', 'foo:^',
  ],
  // A blob: URL takes the origin of the http(s) URL it holds.
  blob: [
    'blob:https://example.com:443/', 'blob:http://h:8080/x', 'blob:ftp://h/', 'blob:sc://h/',
    'blob:blob:https://h/', 'blob:null', 'blob:file:///x', 'blob:/x', 'blob:app://localhost/a',
  ],
  // file: URLs, including drive letters and localhost.
  file: [
    'file:///home/u/a.txt', 'file://localhost/etc/x', 'file://LOCALHOST/x', 'file://server/x',
    'file://Server/X', 'file:/x', 'file:x', 'file:', 'file://', 'file:///C:/a/../..',
    'file:///C|/a', 'file://C:/a', 'file:c:\\dir\\f', 'file:///a/../../b', 'file://h:80/',
    'file://127.1/x', 'file://[::1]/x', 'file://a b/', 'file:///?q#f', 'FILE:///X',
  ],
  misc: [
    '', 'example.com', '//example.com/x', '/just/a/path', '?q', '#f', 'http', 'https:example',
    'not a url', 'http://ex ample.com/', 'https://example.com:8443/a?b=c#d',
  ],
};

// Relative references resolved against a named base.
const relative = [
  ['http', ['', '.', '..', '../..', '../../../..', 'x', './x', '../x', '/x', '//other/x', '?q',
    '#f', 'x?q#f', '\\x', '\\\\other\\x', 'https:x', 'http:x', 'http:', 'http:/x', 'http://x',
    '//', '///x', ';x', 'x/', '%2e%2e/x', '.%2E/x', 'ftp:x', 'ftp:/x', 'mailto:x', ' x ', 'x\ty',
    'g:h', '../%2e', 'sc:x', 'file:x']],
  ['deep', ['', 'x', '..', '?', '#', '?#', '#f2', '//h2', 'd', '/d', 'https:d', 'https:/d',
    'https://other:443/', '../../../../d', '.?a#b']],
  ['api', ['admin/quillmere/card-data/reingest', '/admin/x', 'launcher/manifest/quillmere-dev_en.json',
    '//evil.example/x', 'https://evil.example/', '..//x']],
  ['query', ['#frag', '?y=2', '', 'other', './', '../']],
  ['cb', ['/oauth2/callback?code=abc&state=xyz', 'http://127.0.0.1:42819/oauth2/callback?code=1',
    'http://localhost:42819/oauth2/callback', '/favicon.ico', '//127.0.0.1:42820/oauth2/callback',
    '*', '/oauth2/callback?state=a&state=b', 'http://127.1:42819/oauth2/callback?x',
    '/files/build.zip', 'files/build.zip?x=1']],
  ['file', ['x', '..', '../../..', '/x', '//h/x', 'C:/y', 'C|/y', '?q', '#f', '', 'file:y',
    'file:/y', 'file:', '\\\\h\\x', 'http://h/']],
  ['drive', ['/x', '..', '../../..', 'D:/y', 'x', '//h/y', 'file:/z', 'file:?q', '/C|/q']],
  ['fhost', ['x', '/y', '//other/z', '..']],
  ['sc', ['x', '../x', '../../../x', '/x', '//h2/x', '?q', '#f', '\\x', 'sc:x', 'sc:/x']],
  ['opaque', ['x', '#f', '?q', '', 'mailto:other']],
  ['app', ['other.html', '/assets/a.js', '../x', '//elsewhere/x', '#top']],
];

// Where Node 20 departs from the URL Standard the table holds the Standard's answer.
// Node drops the empty last segment that a '..' climbing past the root of a
// non-special path leaves behind; it predates '^' in the path percent-encode set and the
// escaped space before an opaque path's query or fragment; and it maps host labels that
// break the bidi rule, which the Standard's domain-to-ASCII checks.
const corrections = {
  'http://a\u05d0.com/': { failure: true },
  'http://\u0661/': { failure: true },
  'sc://h/a/../../..': { href: 'sc://h/', pathname: '/' },
  'sc://h/..': { href: 'sc://h/', pathname: '/' },
  'sc:/a/../..': { href: 'sc:/', pathname: '/' },
  'non-special:opaque  ?hi': { href: 'non-special:opaque %20?hi', pathname: 'opaque %20' },
  'non-special:opaque  #hi': { href: 'non-special:opaque %20#hi', pathname: 'opaque %20' },
  'mailto:a ?x': { href: 'mailto:a%20?x', pathname: 'a%20' },
  'foo://host/^': { href: 'foo://host/%5E', pathname: '/%5E' },
  'http://h/^': { href: 'http://h/%5E', pathname: '/%5E' },
  'http://h/a"b<c>d`e{f}g|h^i': {
    href: 'http://h/a%22b%3Cc%3Ed%60e%7Bf%7Dg|h%5Ei',
    pathname: '/a%22b%3Cc%3Ed%60e%7Bf%7Dg|h%5Ei',
  },
};

const fields = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname',
  'port', 'pathname', 'search', 'hash'];

function record(input, baseName) {
  const c = { input };
  if (baseName) c.base = B[baseName];
  try {
    const u = baseName ? new URL(input, B[baseName]) : new URL(input);
    for (const f of fields) c[f] = u[f];
    if (!baseName && corrections[input]?.failure) return { input, failure: true, corrected: true };
    if (!baseName && corrections[input]) Object.assign(c, corrections[input], { corrected: true });
  } catch {
    c.failure = true;
  }
  return c;
}

const url = [];
for (const [group, inputs] of Object.entries(groups)) {
  for (const input of inputs) url.push({ group, ...record(input) });
}
for (const [baseName, inputs] of relative) {
  for (const input of inputs) url.push({ group: `relative:${baseName}`, ...record(input, baseName) });
}

// application/x-www-form-urlencoded, as URLSearchParams writes and reads it.
const encodePairs = [
  [['a', 'b']], [['a b', 'c d']], [['scope', 'openid profile email']],
  [['redirect_uri', 'http://127.0.0.1:42819/oauth2/callback']], [['k', "*-._~!'()"]],
  [['x', '&=+%#?/']], [['é', 'ü€😀']], [['', '']], [['a', '1'], ['a', '2'], ['b', '']],
  [['\u0000\u001f', '\u007f']], [['state', 'AbC-_09']],
];
const decodeTexts = [
  'a=b', 'a=b&c=d', 'a+b=c+d', 'a%20b=c%2Bd', 'a', 'a=', '=b', '=', '&&a=1&&', 'a=1&a=2',
  'a==b', 'a=b=c', '%zz=%4', '%C3%A9=%E2%82%AC', '%FF=%C3', 'code=abc&state=xyz',
  'error=access_denied&error_description=User%20cancelled', 'e=User+cancelled', '',
  '&', 'a=%', 'k=%2', 'x=1;y=2',
];
const form = {
  encode: encodePairs.map((pairs) => ({ pairs, text: new URLSearchParams(pairs).toString() })),
  decode: decodeTexts.map((text) => ({ text, pairs: [...new URLSearchParams(text)] })),
};

process.stdout.write(JSON.stringify({ generator: `node ${process.version}`, url, form }, null, 1) + '\n');
