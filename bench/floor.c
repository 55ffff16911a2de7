/* The least a process can do to deliver the report: the same bytes in
 * the same writes, straight to the kernel, and nothing else. */
#include <unistd.h>

struct piece {
    const char* text;
    size_t length;
};

/* The writes, as cmake/facts.py gives them. */
static const struct piece writes[] = {
    // clang-format off
    /* writes: made by cmake/writer.py from cmake/facts.py */
    {"101\n", 4},
    {"111\n", 4},
    {"121\n", 4},
    {"131\n", 4},
    {"141\n", 4},
    {"151\n", 4},
    {"161\n", 4},
    {"171\n", 4},
    {"181\n", 4},
    {"191\n", 4},
    {"202\n", 4},
    {"212\n", 4},
    {"222\n", 4},
    {"232\n", 4},
    {"242\n", 4},
    {"252\n", 4},
    {"262\n", 4},
    {"272\n", 4},
    {"282\n", 4},
    {"292\n", 4},
    {"303\n", 4},
    {"313\n", 4},
    {"323\n", 4},
    {"333\n", 4},
    {"343\n", 4},
    {"353\n", 4},
    {"363\n", 4},
    {"373\n", 4},
    {"383\n", 4},
    {"393\n", 4},
    {"404\n", 4},
    {"414\n", 4},
    {"424\n", 4},
    {"434\n", 4},
    {"444\n", 4},
    {"454\n", 4},
    {"464\n", 4},
    {"474\n", 4},
    {"484\n", 4},
    {"494\n", 4},
    {"505\n", 4},
    {"515\n", 4},
    {"525\n", 4},
    {"535\n", 4},
    {"545\n", 4},
    {"555\n", 4},
    {"565\n", 4},
    {"575\n", 4},
    {"585\n", 4},
    {"595\n", 4},
    {"606\n", 4},
    {"616\n", 4},
    {"626\n", 4},
    {"636\n", 4},
    {"646\n", 4},
    {"656\n", 4},
    {"666\n", 4},
    {"676\n", 4},
    {"686\n", 4},
    {"696\n", 4},
    {"707\n", 4},
    {"717\n", 4},
    {"727\n", 4},
    {"737\n", 4},
    {"747\n", 4},
    {"757\n", 4},
    {"767\n", 4},
    {"777\n", 4},
    {"787\n", 4},
    {"797\n", 4},
    {"808\n", 4},
    {"818\n", 4},
    {"828\n", 4},
    {"838\n", 4},
    {"848\n", 4},
    {"858\n", 4},
    {"868\n", 4},
    {"878\n", 4},
    {"888\n", 4},
    {"898\n", 4},
    {"909\n", 4},
    {"919\n", 4},
    {"929\n", 4},
    {"939\n", 4},
    {"949\n", 4},
    {"959\n", 4},
    {"969\n", 4},
    {"979\n", 4},
    {"989\n", 4},
    {"999\n", 4},
    {"\n", 1},
    {"90", 2},
/* end of writes */
    // clang-format on
};

int main(void)
{
    for (size_t i = 0; i < sizeof writes / sizeof writes[0]; ++i) {
        ssize_t written = write(STDOUT_FILENO, writes[i].text, writes[i].length);
        (void)written;
    }
    return 0;
}
