#!/usr/bin/env python3
# JUCE's MemoryBlock base64 ("SIZE." then its own alphabet, bits taken little-endian), which the
# standalone wrapper uses for the plug-in state in its settings file.
# Usage: juce-base64.py enc FILE  (prints the text) | juce-base64.py dec TEXTFILE OUT
import sys
t=".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
def enc(d):
    n=len(d); nchars=(n*8)//6+1
    out=[str(n),'.']
    def bits(start,num):
        res=0; so=0; byte=start>>3; off=start&7
        while num>0:
            if byte>=n: break
            bitsThis=min(num,8-off); mask=(0xff>>(8-bitsThis))<<off
            res|=((d[byte]&mask)>>off)<<so
            so+=bitsThis; num-=bitsThis; byte+=1; off=0
        return res
    for i in range(nchars): out.append(t[bits(i*6,6)])
    return ''.join(out)
def dec(s):
    n,rest=s.split('.',1); n=int(n); d=bytearray(n); pos=0
    for ch in rest:
        v=t.index(ch)
        for b in range(6):
            if pos<n*8 and (v>>b)&1: d[pos>>3]|=1<<(pos&7)
            pos+=1
    return bytes(d)
if sys.argv[1]=='enc': print(enc(open(sys.argv[2],'rb').read()))
else: open(sys.argv[3],'wb').write(dec(open(sys.argv[2]).read().strip()))
