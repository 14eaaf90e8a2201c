/* The floor of any process: a static program that starts and exits. */
int main(void) { return 0; }
