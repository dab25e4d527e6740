/* The layer's dialogs (exporter settings and the like) outside a desktop: a form on the terminal when
 * stdin and stdout are terminals, answers scripted by the host program for batch runs and tests, and
 * cancel otherwise, so that nothing waits for input that no one can give. */
#pragma once

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Scripted answers, one response per dialog shown, in order, separated by ';'. A response is a list
 * of words separated by blanks or ',': `key=value` sets a field of the dialog (an integer, a choice
 * by name or number, a flag as 1/0, yes/no, on/off), `ok` accepts and `cancel` cancels; a response
 * without either accepts (so an empty one accepts the dialog as it stands). A response may start with
 * `form:` naming the dialog it is meant for; shown to another dialog, it cancels it. Names and words
 * are matched without regard to case. An unknown key or a value out of range cancels the dialog, and
 * so does every dialog once the responses run out.
 *
 *     QTLayerSetScriptedAnswers("grex: quality=256 ok; cancel");
 *
 * The text is copied. Null goes back to the environment variable QTLAYER_ANSWERS, read in the same
 * form (and read again whenever its text changes), or, when that is not set, to the terminal or
 * cancel. */
QT_API void QTLayerSetScriptedAnswers(const char *answers);

/* How many dialogs the layer has shown (answered in any way) since the process started. */
QT_API int32_t QTLayerDialogCount(void);

#ifdef __cplusplus
}
#endif
