#define A(x) x x x x
#define B(x) A(A(A(A(x))))
#define C(x) B(B(B(B(x))))
float f = C(C(1));
