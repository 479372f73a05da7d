// A program of nothing, linked with one room's library whole and the rooms
// below it: it links only when the room calls into no room above its own.
int main() { return 0; }
