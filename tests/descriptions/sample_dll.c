/* A Windows library that carries the sample description as resources. */
int sample_description_marker(void) { return 5; }
