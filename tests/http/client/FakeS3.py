# A fake S3 for the HTTP object's S3 tests: it listens on a free 127.0.0.1 port (written to
# argv[1]), keeps buckets and objects in memory, re-verifies every Version 2 and Version 4
# signature with botocore, and writes one JSON line per request to argv[2].
# Requests arrive through the client's HTTP proxy setting, so the target is either absolute
# ("http://bucket.endpoint/key") or a path with the bucket in the Host field.
# Bucket "skewbucket" has a server clock one hour behind; host "elsewhere.test" stands for a
# redirect target outside S3.
import base64, calendar, email.utils, hashlib, json, os, re, sys, threading, time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, unquote, urlsplit

from botocore.auth import HmacV1Auth, S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.compat import HTTPHeaders
from botocore.credentials import Credentials

port_file, log_file, ENDPOINT, ACCESS_KEY, SECRET_KEY = sys.argv[1:6]
CREDS = Credentials(ACCESS_KEY, SECRET_KEY)
SKEW_BUCKET, SKEW_SECONDS, MAX_SKEW = 'skewbucket', 3600, 900
ELSEWHERE = 'elsewhere.test'
buckets = {}
lock = threading.Lock()
log = open(log_file, 'a', buffering=1)


class FixedDateV1(HmacV1Auth):
    def __init__(self, creds, date):
        super().__init__(creds)
        self.fixed = date

    def _get_date(self):
        return self.fixed


def verify_v4(method, url, headers, body, auth):
    m = re.match(r'AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/([^/]+)/aws4_request,'
                 r'SignedHeaders=([^,]+),Signature=([0-9a-f]{64})$', auth)
    if not m:
        return 'malformed'
    key, day, region, service, signed, sig = m.groups()
    signed = signed.split(';')
    if key != ACCESS_KEY:
        return 'unknown key'
    if not headers.get('x-amz-date', '').startswith(day):
        return 'scope date'
    for need in ('host', 'x-amz-date', 'x-amz-content-sha256'):
        if need not in signed:
            return 'unsigned ' + need
    for name in headers:
        if name.startswith('x-amz-') and name not in signed:
            return 'unsigned ' + name
    if headers['x-amz-content-sha256'] != hashlib.sha256(body).hexdigest():
        return 'payload hash'
    # As S3 does: the query decoded and encoded again by the AWS rules, the path as sent.
    split = urlsplit(url)
    params = parse_qsl(split.query, keep_blank_values=True)
    req = AWSRequest(method=method, url='http://%s%s' % (split.netloc, split.path),
                     headers={h: headers.get(h, '') for h in signed}, data=body, params=params)
    req.context['timestamp'] = headers['x-amz-date']
    a = S3SigV4Auth(CREDS, service, region)
    want = a.signature(a.string_to_sign(req, a.canonical_request(req)), req)
    return 'ok' if want == sig else 'mismatch'


def verify_v2(method, split, headers, auth, bucket):
    m = re.match(r'AWS ([^:]+):(.+)$', auth)
    if not m or m.group(1) != ACCESS_KEY:
        return 'malformed'
    hh = HTTPHeaders()
    for k, v in headers.items():
        hh[k] = v
    path = ('/' + bucket if bucket else '') + split.path
    want = FixedDateV1(CREDS, headers.get('date', '')).get_signature(method, split, hh, auth_path=path)
    return 'ok' if want == m.group(2) else 'mismatch'


def iso(t):
    return time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(t))


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def date_time_string(self, timestamp=None):
        return email.utils.formatdate(self.server_now, usegmt=True)

    def reply(self, status, body=b'', headers=None):
        # Logged before answering: a test reads the log as soon as its call returns.
        self.rec['status'] = status
        log.write(json.dumps(self.rec) + '\n')
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def error(self, status, code, extra=''):
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>%s</Code>%s</Error>' % (code, extra)).encode()
        self.reply(status, body, {'Content-Type': 'application/xml'})

    def do_GET(self):
        self.dispatch()

    do_PUT = do_POST = do_DELETE = do_HEAD = do_GET

    def dispatch(self):
        n = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(n) if n else b''
        headers = {}
        for k, v in self.headers.items():
            k = k.lower()
            headers[k] = headers[k] + ',' + v if k in headers else v
        host = headers.get('host', '').lower()
        target = self.path
        url = target if target.startswith('http') else 'http://' + host + target
        split = urlsplit(url)
        bucket = None
        if host.endswith('.' + ENDPOINT):
            bucket = host[:-len(ENDPOINT) - 1]
        self.server_now = time.time() - (SKEW_SECONDS if bucket == SKEW_BUCKET else 0)
        self.rec = {'method': self.command, 'host': host, 'target': target, 'headers': headers, 'bodyLen': len(body)}
        self.serve(self.rec, split, url, headers, body, host, bucket)

    def serve(self, rec, split, url, headers, body, host, bucket):
        if host == ELSEWHERE:
            if split.path.endswith('twice'):
                return self.reply(307, b'', {'Location': 'http://%s/again' % ELSEWHERE})
            return self.reply(200, b'', {'ETag': '"elsewhere"'})
        if bucket is None and host != ENDPOINT:
            return self.error(400, 'InvalidHost')
        auth = headers.get('authorization', '')
        if auth.startswith('AWS4-HMAC-SHA256'):
            amz = headers.get('x-amz-date', '')
            try:
                sent = calendar.timegm(time.strptime(amz, '%Y%m%dT%H%M%SZ'))
            except ValueError:
                sent = 0
            if abs(sent - self.server_now) > MAX_SKEW:
                rec['sig'] = 'skewed'
                return self.error(403, 'RequestTimeTooSkewed',
                                  '<RequestTime>%s</RequestTime><ServerTime>%s</ServerTime>' % (amz, iso(self.server_now)))
            rec['sig'] = verify_v4(self.command, url, headers, body, auth)
        elif auth.startswith('AWS '):
            rec['sig'] = verify_v2(self.command, split, headers, auth, bucket)
        else:
            rec['sig'] = 'none'
        if rec['sig'] != 'ok':
            return self.error(403, 'SignatureDoesNotMatch')
        md5 = headers.get('content-md5')
        if md5 is not None and md5 != base64.b64encode(hashlib.md5(body).digest()).decode():
            return self.error(400, 'BadDigest')
        key = unquote(split.path[1:])
        query = dict(parse_qsl(split.query, keep_blank_values=True))
        with lock:
            if bucket is None:
                names = ''.join('<Bucket><Name>%s</Name></Bucket>' % b for b in sorted(buckets))
                return self.reply(200, ('<ListAllMyBucketsResult><Buckets>%s</Buckets></ListAllMyBucketsResult>'
                                        % names).encode(), {'Content-Type': 'application/xml'})
            if key == '':
                return self.bucket_op(bucket, query, headers, body)
            objects = buckets.get(bucket)
            if objects is None:
                return self.error(404, 'NoSuchBucket')
            if self.command == 'PUT':
                if key.startswith('redirect'):
                    tail = 'twice' if key.endswith('twice') else 'once'
                    return self.reply(307, b'', {'Location': 'http://%s/%s/%s' % (ELSEWHERE, bucket, tail)})
                objects[key] = (body, headers.get('content-type', ''))
                return self.reply(200, b'', {'ETag': '"%s"' % hashlib.md5(body).hexdigest()})
            if self.command in ('GET', 'HEAD'):
                if key not in objects:
                    return self.error(404, 'NoSuchKey')
                data, ctype = objects[key]
                return self.reply(200, data, {'Content-Type': ctype or 'binary/octet-stream'})
            if self.command == 'DELETE':
                objects.pop(key, None)
                return self.reply(204)
        return self.error(405, 'MethodNotAllowed')

    def bucket_op(self, bucket, query, headers, body):
        if self.command == 'PUT':
            buckets.setdefault(bucket, {})
            return self.reply(200)
        objects = buckets.get(bucket)
        if objects is None:
            return self.error(404, 'NoSuchBucket')
        if self.command == 'DELETE':
            if objects:
                return self.error(409, 'BucketNotEmpty')
            del buckets[bucket]
            return self.reply(204)
        if self.command == 'GET':
            prefix = query.get('prefix', '')
            keys = ''.join('<Contents><Key>%s</Key></Contents>' % k for k in sorted(objects) if k.startswith(prefix))
            return self.reply(200, ('<ListBucketResult><Name>%s</Name>%s</ListBucketResult>' % (bucket, keys)).encode(),
                              {'Content-Type': 'application/xml'})
        if self.command == 'POST' and 'delete' in query:
            if 'content-md5' not in headers:
                return self.error(400, 'MissingContentMD5')
            doc = ET.fromstring(body)
            done = ''
            for obj in doc.findall('Object'):
                k = obj.findtext('Key')
                v = obj.findtext('VersionId')
                objects.pop(k, None)
                done += '<Deleted><Key>%s</Key>%s</Deleted>' % (k, '<VersionId>%s</VersionId>' % v if v else '')
            return self.reply(200, ('<DeleteResult>%s</DeleteResult>' % done).encode(), {'Content-Type': 'application/xml'})
        return self.error(405, 'MethodNotAllowed')


server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
with open(port_file + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
