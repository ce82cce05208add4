// The package request's signature, checked as the installer makes it:
// sign = hex MD5 of key + P + t, where t is the installer's clock in Unix
// seconds and P the path of the download address when the whole address
// reads (https?://)([a-zA-Z0-9.-]+)(/?)([a-zA-Z0-9.,/+_]*) (otherwise
// empty: an address with a port, a hyphen or a query in its path).

var fs = require('fs');
var crypto = require('crypto');

// How far t may be from this server's clock, either way: a day covers a
// player's clock set wrong by a time zone, and a link shared stops working
// a day later.
var WINDOW_SECONDS = 86400;

function signedPath(address) {
    var match = /^https?:\/\/[A-Za-z0-9.\-]+\/?([A-Za-z0-9.,\/+_]*)$/.exec(address);
    return match ? '/' + match[1] : '';
}

function readKey(r) {
    var key;
    try {
        key = fs.readFileSync(r.variables.velmora_key_file).toString().trim();
    } catch (e) {
        r.error('velmora: the signing key cannot be read: ' + e.message);
        return null;
    }
    if (!/^[A-Za-z0-9]{1,64}$/.test(key)) {
        r.error('velmora: the signing key file holds no key (letters and digits)');
        return null;
    }
    return key;
}

function verdict(r) {
    var sign = r.args.sign;
    var t = r.args.t;
    if (typeof sign !== 'string' || typeof t !== 'string') return '0';
    if (!/^[0-9a-f]{32}$/.test(sign) || !/^-?[0-9]{1,10}$/.test(t)) return '0';
    var now = Math.floor(Date.now() / 1000);
    if (Math.abs(now - Number(t)) > WINDOW_SECONDS) return '0';
    var key = readKey(r);
    if (key === null) return '0';
    var path = signedPath(r.variables.velmora_public_base + r.uri);
    var expected = crypto.createHash('md5').update(key + path + t).digest('hex');
    return expected === sign ? '1' : '0';
}

export default {verdict: verdict};
