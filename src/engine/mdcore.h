// CmdCore: the molecular-dynamics engine.  The interpreter keeps the current
// one in g_core and deletes it when it is replaced or released.
//
// For now the engine holds nothing: the commands that build and run it are
// not part of the program yet.
#ifndef TAVIR_MDCORE_H
#define TAVIR_MDCORE_H

class CmdCore {
public:
    CmdCore();
    virtual ~CmdCore();
};

#endif
