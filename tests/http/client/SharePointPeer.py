# Scripted sign-in peer for the document-service login tests: plays the site (401 probe with its
# authentication endpoint, the cookie endpoint, a page that needs the cookie), the user-realm
# lookup and the token service, which parses the WS-Trust envelope with xml.etree and checks
# every element. Prints its port, then serves; GET /journal returns one line per request seen.
import json, re, socket, sys, threading, urllib.parse
import xml.etree.ElementTree as ET

NS = {
    's': 'http://www.w3.org/2003/05/soap-envelope',
    'a': 'http://www.w3.org/2005/08/addressing',
    'u': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd',
    'o': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd',
    't': 'http://schemas.xmlsoap.org/ws/2005/02/trust',
    'wsp': 'http://schemas.xmlsoap.org/ws/2004/09/policy',
}
PASSWORD = 'p&ss<w>rd "x"'
ENDPOINT = '/_vti_bin/idcrl.svc/'
# The token as the service sends it, '&' escaped in the XML; the site expects the decoded form.
TOKEN = 't=EwBgAk6hBwAUsecretTOKENvalue+/=&p='
COOKIE = 'SPOIDCRL=77u_cookie-value_42'

journal = []
lock = threading.Lock()
port = 0


def note(line):
    with lock:
        journal.append(line)


def q(name):
    pfx, local = name.split(':')
    return '{%s}%s' % (NS[pfx], local)


def read_request(c, buf):
    while b'\r\n\r\n' not in buf:
        d = c.recv(65536)
        if not d:
            return None, None, buf
        buf += d
    head, rest = buf.split(b'\r\n\r\n', 1)
    lines = head.decode('latin-1').split('\r\n')
    fields = {}
    for l in lines[1:]:
        k, _, v = l.partition(':')
        fields.setdefault(k.strip().lower(), v.strip())
    n = int(fields.get('content-length', '0') or 0)
    while len(rest) < n:
        d = c.recv(65536)
        if not d:
            break
        rest += d
    return (lines[0], fields, rest[:n]), rest[n:], b''


def reply(c, status, body=b'', extra=''):
    if isinstance(body, str):
        body = body.encode('utf-8')
    c.sendall(('HTTP/1.1 %s\r\nContent-Length: %d\r\n%s\r\n' % (status, len(body), extra)).encode() + body)


def check_envelope(raw, fields):
    """Returns (user, site) of a well-formed token request, or raises with the reason."""
    text = raw.decode('utf-8')
    for pfx in ('s', 'a', 'u'):
        if not re.search(r'<s:Envelope[^>]*\sxmlns:%s="%s"' % (pfx, re.escape(NS[pfx])), text):
            raise ValueError('xmlns:%s missing on s:Envelope' % pfx)
    root = ET.fromstring(raw)
    if root.tag != q('s:Envelope'):
        raise ValueError('root is %s' % root.tag)
    header, body = list(root)
    if header.tag != q('s:Header') or body.tag != q('s:Body'):
        raise ValueError('envelope children %s %s' % (header.tag, body.tag))
    tags = [e.tag for e in header]
    if tags != [q('a:Action'), q('a:ReplyTo'), q('a:To'), q('o:Security')]:
        raise ValueError('header children %s' % tags)
    action, reply_to, to, security = list(header)
    must = '{%s}mustUnderstand' % NS['s']
    for e in (action, to, security):
        if e.get(must) != '1':
            raise ValueError('mustUnderstand on %s' % e.tag)
    if action.text != 'http://schemas.xmlsoap.org/ws/2005/02/trust/RST/Issue':
        raise ValueError('action %r' % action.text)
    if reply_to.findtext(q('a:Address')) != 'http://www.w3.org/2005/08/addressing/anonymous':
        raise ValueError('reply-to address')
    if to.text != 'http://127.0.0.1:%d/extSTS.srf' % port:
        raise ValueError('to %r' % to.text)
    token = security.find(q('o:UsernameToken'))
    if token is None or [e.tag for e in token] != [q('o:Username'), q('o:Password')]:
        raise ValueError('username token')
    user, password = token.findtext(q('o:Username')), token.findtext(q('o:Password'))
    if password != PASSWORD:
        raise PermissionError('password for %s' % user)
    rst = list(body)
    if len(rst) != 1 or rst[0].tag != q('t:RequestSecurityToken'):
        raise ValueError('body children')
    kids = list(rst[0])
    if [e.tag for e in kids] != [q('wsp:AppliesTo'), q('t:KeyType'), q('t:RequestType'), q('t:TokenType')]:
        raise ValueError('request children %s' % [e.tag for e in kids])
    site = kids[0].findtext('%s/%s' % (q('a:EndpointReference'), q('a:Address')))
    if kids[1].text != 'http://schemas.xmlsoap.org/ws/2005/05/identity/NoProofKey':
        raise ValueError('key type')
    if kids[2].text != 'http://schemas.xmlsoap.org/ws/2005/02/trust/Issue':
        raise ValueError('request type')
    if kids[3].text != 'urn:oasis:names:tc:SAML:1.0:assertion':
        raise ValueError('token type')
    return user, site


def token_reply(token_element):
    return ('<?xml version="1.0" encoding="utf-8" ?>'
            '<S:Envelope xmlns:S="%s" xmlns:wsse="%s" xmlns:wsu="%s" xmlns:wsa="%s" xmlns:wst="%s">'
            '<S:Header><wsa:Action S:mustUnderstand="1">http://schemas.xmlsoap.org/ws/2005/02/trust/RSTR/Issue'
            '</wsa:Action></S:Header><S:Body><wst:RequestSecurityTokenResponse>'
            '<wst:TokenType>urn:passport:compact</wst:TokenType>'
            '<wst:RequestedSecurityToken>%s</wst:RequestedSecurityToken>'
            '</wst:RequestSecurityTokenResponse></S:Body></S:Envelope>'
            % (NS['s'], NS['o'], NS['u'], NS['a'], NS['t'], token_element))


def handle_sts(c, fields, body):
    try:
        user, site = check_envelope(body, fields)
    except PermissionError as e:
        note('sts denied %s' % e)
        return reply(c, '500 Internal Server Error', token_reply('<S:Fault>bad password</S:Fault>'))
    except Exception as e:
        note('sts bad %s' % e)
        return reply(c, '400 Bad Request', str(e))
    note('sts ok type=%s user=%s site=%s' % (fields.get('content-type', '-'), user, site))
    if user.startswith('notoken'):
        element = '<wsse:SecurityTokenReference/>'
    elif user.startswith('emptytoken'):
        element = '<wsse:BinarySecurityToken Id="Compact0"></wsse:BinarySecurityToken>'
    else:
        element = '<wsse:BinarySecurityToken Id="Compact0">%s</wsse:BinarySecurityToken>' % TOKEN.replace('&', '&amp;')
    reply(c, '200 OK', token_reply(element), 'Content-Type: application/soap+xml; charset=utf-8\r\n')


def handle_realm(c, fields, body):
    form = urllib.parse.parse_qs(body.decode('utf-8'), keep_blank_values=True)
    login = form.get('login', [''])[0]
    note('realm type=%s login=%s handler=%s' % (fields.get('content-type', '-'), login, form.get('handler', [''])[0]))
    if login.startswith('norealm'):
        return reply(c, '500 Internal Server Error', 'realm lookup failed')
    if login.startswith('fed'):
        realm = {'State': 3, 'NameSpaceType': 'Federated', 'Login': login,
                 'AuthURL': 'http://127.0.0.1:%d/adfs/ls/?username=%s&wa=wsignin1.0' % (port, login)}
    else:
        realm = {'State': 4, 'UserState': 1, 'NameSpaceType': 'Managed', 'Login': login}
    reply(c, '200 OK', json.dumps(realm), 'Content-Type: application/json; charset=utf-8\r\n')


def handle_site(c, method, path, fields):
    parts = path.split('/')
    # /sites/<case>/...
    case = parts[2] if len(parts) > 2 else ''
    rest = '/' + '/'.join(parts[3:])
    auth = fields.get('authorization', '-')
    idcrl = fields.get('x-idcrl_accepted', '-')
    cookie = fields.get('cookie', '-')
    note('site %s %s auth=%s idcrl=%s cookie=%s' % (method, path, auth, idcrl, cookie))
    if rest == '/':
        if idcrl != 't':
            return reply(c, '403 Forbidden', 'no idcrl')
        if case == 'anon':
            return reply(c, '200 OK', 'public page')
        if case == 'nowww':
            return reply(c, '401 Unauthorized', 'no scheme')
        www = 'IDCRL Type="BPOSIDCRL", '
        if case != 'noendpoint':
            www += 'EndPoint="%s", ' % ENDPOINT
        www += 'RootDomain="example.test", Policy="MBI"'
        return reply(c, '401 Unauthorized', 'sign in first', 'WWW-Authenticate: %s\r\n' % www)
    if rest == ENDPOINT:
        if auth != 'BPOSIDCRL ' + TOKEN or idcrl != 't' or case == 'reject':
            return reply(c, '403 Forbidden', 'token refused')
        return reply(c, '200 OK', 'signed in',
                     'Set-Cookie: %s; path=/; HttpOnly\r\nSet-Cookie: rtFa=second-cookie; path=/\r\n' % COOKIE)
    if rest == '/_api/web':
        if COOKIE not in cookie:
            return reply(c, '403 Forbidden', 'no cookie')
        return reply(c, '200 OK', 'web data', 'Content-Type: text/plain\r\n')
    reply(c, '404 Not Found', 'no such path %s' % path)


def serve(c, elsewhere=False):
    buf = b''
    try:
        while True:
            req, buf, _ = read_request(c, buf)
            if req is None:
                return
            start, fields, body = req
            method, path = start.split(' ')[0], start.split(' ')[1]
            if elsewhere:
                note('elsewhere %s %s auth=%s' % (method, path, fields.get('authorization', '-')))
                reply(c, '200 OK', 'not the site')
                continue
            if path == '/journal':
                with lock:
                    text = '\n'.join(journal) + '\n'
                reply(c, '200 OK', text, 'Content-Type: text/plain; charset=utf-8\r\n')
            elif method == 'POST' and path == '/extSTS.srf':
                handle_sts(c, fields, body)
            elif method == 'POST' and path == '/GetUserRealm.srf':
                handle_realm(c, fields, body)
            elif path.startswith('/sites/'):
                handle_site(c, method, path, fields)
            elif path == '/':
                # A root site whose endpoint, appended to the site URL, names another host.
                note('root %s auth=%s' % (method, fields.get('authorization', '-')))
                reply(c, '401 Unauthorized', 'sign in first',
                      'WWW-Authenticate: IDCRL Type="BPOSIDCRL", EndPoint="@127.0.0.2:%d%s"\r\n' % (port, ENDPOINT))
            else:
                note('other %s %s' % (method, path))
                reply(c, '404 Not Found', 'unknown')
    except OSError:
        pass
    finally:
        c.close()


def main():
    global port
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0))
    s.listen(32)
    port = s.getsockname()[1]
    # The same port on a second loopback address: where a misjoined endpoint would lead.
    other = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        other.bind(('127.0.0.2', port))
        other.listen(8)
        threading.Thread(target=accept_loop, args=(other, True), daemon=True).start()
    except OSError:
        pass
    print(port, flush=True)
    accept_loop(s, False)


def accept_loop(s, elsewhere):
    while True:
        c, _ = s.accept()
        threading.Thread(target=serve, args=(c, elsewhere), daemon=True).start()


main()
