# Compares probe outputs with the first file: per function and decade of
# argument, the share of results that differ and the largest ulp difference.
#   compare.py REFERENCE OTHER...
import sys
def o(b): return -(b&0x7fffffffffffffff) if b>>63 else b
def load(f): return [l.split() for l in open(f)]
ref=load(sys.argv[1])
for name in sys.argv[2:]:
    other=load(name)
    for k in ['0','3','6','9','12']:
        for col,fn in [(1,'sin'),(2,'cos'),(3,'exp')]:
            if fn=='exp' and k!='0': continue
            ds=[abs(o(int(a[col],16))-o(int(b[col],16))) for a,b in zip(ref,other) if a[0]==k]
            n=len(ds); diff=sum(1 for d in ds if d); print(name,fn,'x~1e'+k if fn!='exp' else 'exp args -350..350', 'differ %.2f%%'%(100*diff/n),'max',max(ds))
