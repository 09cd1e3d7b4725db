// Linked with every object of the lower layers (core/, lattice/, energy/) and nothing above them:
// this program builds only while those layers call nothing in run/, moves/ or template/.
int main() { return 0; }
