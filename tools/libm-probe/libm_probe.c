/* Probe of the math library alone: exp, sin and cos of seeded arguments,
 * 2000 per decade of phase (1 to 1e12), bits printed one line per argument.
 * Built for every target by tools/libm-probe/run.sh. */
#include <stdio.h>
#include <math.h>
#include <string.h>
#include <stdint.h>
int main(void){
  uint64_t s=12345;
  for(int k=0;k<=12;k+=3){ double sc=pow(10.0,k);
    for(int i=0;i<2000;i++){ s=s*6364136223846793005ULL+1442695040888963407ULL;
      double u=(double)(s>>11)*(1.0/9007199254740992.0); double x=sc*(1.0+u);
      double a=sin(x), c=cos(x), e=exp(-u*700.0+350.0);
      uint64_t ba,bc,be; memcpy(&ba,&a,8); memcpy(&bc,&c,8); memcpy(&be,&e,8);
      printf("%d %016llx %016llx %016llx\n",k,(unsigned long long)ba,(unsigned long long)bc,(unsigned long long)be);}}
  return 0;}
