// Single-pass compiler: parses Squirrel source and emits register bytecode directly.
#include "Lexer.h"
#include "VM.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace Squirrel {

namespace {

// Thrown by error() once the message and position are recorded; only run() catches it, so one
// throw unwinds every nested parse and function frame at once.
struct CompileAbort {};

// reserve() reports "too many local variables" once freeReg passes this bound, which keeps every
// register number within the 8-bit a, b and c fields that emit() truncates to.
constexpr int kMaxRegisters = 250;
// DepthGuard counts recursion through expressions, unary operators, statements, function literals
// and table and class members; passing this limit aborts the compile with "script too deeply
// nested" rather than letting the C++ stack grow without bound.
constexpr int kMaxNesting = 200;

// How an expression's value is available while it is being compiled.
enum class EK : uint8_t {
    Void,
    Null,
    True,
    False,
    Int,
    Float,
    Lit,    // literal `key`
    Local,  // named local in `reg`
    Temp,   // temporary register `reg` (the top of the register stack)
    Copy,   // value in the just-freed register `reg`, to be moved before anything else is emitted
    Reloc,  // instruction at pc `key` whose `a` is the destination, still to be set
    Outer,  // free variable `key`
    Field,  // R(reg)[R(key)]
    FieldK, // R(reg)[K(key)]
};

// A partly compiled expression: k says which of reg, key, ival and fval are meaningful. Nothing is
// emitted for constants or locals until a consumer asks for a register, so binary() can fold
// integers and use immediates. A Reloc still has destination 0 in its instruction and must be
// discharged before it is read.
struct Exp {
    EK k = EK::Void;
    int reg = 0;
    int key = 0;
    Integer ival = 0;
    Float fval = 0;
    bool baseObj = false;  // field of `base`: a call passes the current `this`

    // Builds a descriptor of kind k; the meaning of reg and key depends on k, as listed in EK.
    static Exp make(EK k, int reg = 0, int key = 0) {
        Exp e;
        e.k = k;
        e.reg = reg;
        e.key = key;
        return e;
    }
};

// One active local. Its reg always equals its index in actives, because declareLocal assigns reg =
// nactive(). captured is set by findOuter when an inner function refers to the local, so scope
// exit must emit OP_CLOSE. hidden marks compiler-internal slots that name lookup skips and that
// get no debug range.
struct LocalVar {
    Value name;
    int reg;
    uint32_t startPc;
    bool captured = false;
    bool hidden = false;
};

// Pending break and continue jumps of one loop or switch, patched by endLoop once the targets are
// known. nlocals and traps let jumpOut close captured locals and pop try traps opened inside the
// construct before jumping out.
struct Breakable {
    std::vector<int> breaks;
    std::vector<int> continues;
    int nlocals;    // active locals when the construct started
    int traps;      // try nesting when the construct started
    bool isSwitch;
};

// Per-function compile state, linked through parent to the enclosing function for outer-variable
// lookup. Registers below nactive() hold locals; those from nactive() up to freeReg are
// temporaries used in stack order. maxReg is the high-water mark that becomes the frame's
// stackSize.
struct FuncState {
    FuncState* parent = nullptr;
    FuncProto* proto = nullptr;
    Value protoVal;
    std::vector<LocalVar> actives;
    int freeReg = 0;
    int maxReg = 0;
    int traps = 0;
    std::vector<Breakable> breakables;
    // Deduplicates the literal table: the key pairs the type tag with the value's i member, so a
    // repeated literal reuses its index.
    std::map<std::pair<int, Integer>, int> literalIndex;
    int lastLine = -1;
    // Count of parameters given defaults so far; once it is nonzero, every later parameter must
    // have '=' and '...' is refused.
    int ndefaults = 0;
};

class Compiler {
public:
    // A null source name becomes "unnamedbuffer"; source_ is stored in every prototype and is also
    // the value of __FILE__.
    Compiler(VM* vm, const char* src, size_t len, const char* sourceName)
        : ss_(vm->ss), lex_(src, len) {
        source_ = makeString(ss_, sourceName ? sourceName : "unnamedbuffer");
    }

    // Compiles the whole source as the main function, with register 0 holding this and register 1
    // vargv. nparams stays 1 with varargs set, so closeFunction records fixedArgs as UINT32_MAX.
    // Returns false with err filled on any compile error.
    bool run(Value& out, CompileError& err) {
        FuncState main;
        try {
            // Loads the first token before any parsing; prevTok_ starts as 0 here.
            next();
            openFunction(main, nullptr);
            main.proto->name = makeString(ss_, "main");
            declareLocal(ss_->strThis, 0);
            main.proto->parameterNames.push_back(ss_->strThis);
            // the main chunk takes varargs
            declareLocal(ss_->strVargv, 0);
            main.proto->parameterNames.push_back(ss_->strVargv);
            main.proto->parameterNames.push_back(makeString(ss_, "..."));
            main.proto->varargs = true;
            main.proto->nparams = 1;
            // A statement ending in '}' or ';' needs no separator; any other statement must be
            // followed by ';', a newline, '}' or the end of the input.
            while (lex_.token != TK_EOF) {
                statement();
                if (prevTok_ != '}' && prevTok_ != ';') optionalSemicolon();
            }
            // The implicit final return has b 0, the same form a bare `return` produces.
            emit(OP_RETURN, 0, 0);
            closeFunction(main);
            out = main.protoVal;
            return true;
        } catch (CompileAbort&) {
            err.message = errMsg_;
            err.line = errLine_;
            err.column = errCol_;
            // nested function states were owned by the frames that were unwound
            fs_ = nullptr;
            return false;
        }
    }

private:
    // ---------------------------------------------------------------------------------------
    // errors and tokens
    // ---------------------------------------------------------------------------------------
    [[noreturn]] void error(const std::string& msg) {
        // The position is the current token's, which can lie past the start of the construct that
        // failed.
        errMsg_ = msg;
        errLine_ = lex_.line;
        errCol_ = lex_.column;
        throw CompileAbort();
    }
    void next() {
        // prevTok_ remembers the token just consumed, so the statement loops can see whether a
        // statement ended with '}' or ';'. A lexer failure becomes a compile error carrying the
        // lexer's own message.
        prevTok_ = lex_.token;
        if (!lex_.lex()) error(lex_.error());
    }
    void expect(int tok) {
        if (lex_.token != tok) {
            // Single-character tokens have codes below 256 and are reported as the character
            // itself; others are reported through Lexer::tokenName. error() never returns, so only
            // one message is produced.
            if (tok < 256) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "expected '%c'", tok);
                error(buf);
            }
            error(std::string("expected '") + Lexer::tokenName(tok) + "'");
        }
        next();
    }
    std::string expectIdentifier() {
        if (lex_.token != TK_IDENTIFIER) error("expected 'IDENTIFIER'");
        // The string is copied before next() overwrites the lexer's current token text.
        std::string s = lex_.str;
        next();
        return s;
    }
    bool isEndOfStatement() const {
        // A newline before the current token ends a statement, as do EOF, '}' and ';'; none of
        // these are consumed here.
        return lex_.newlineBefore || lex_.token == TK_EOF || lex_.token == '}' || lex_.token == ';';
    }
    void optionalSemicolon() {
        if (lex_.token == ';') {
            next();
            return;
        }
        // Without ';' the statement must still end at a newline, '}' or EOF, so `a = 1 b = 2` on
        // one line is rejected.
        if (!isEndOfStatement()) error("end of statement expected (; or lf)");
    }

    // Scoped nesting counter; the destructor decrements even while a CompileAbort unwinds the
    // parser.
    struct DepthGuard {
        Compiler& c;
        explicit DepthGuard(Compiler& comp) : c(comp) {
            if (++c.depth_ > kMaxNesting) c.error("script too deeply nested");
        }
        ~DepthGuard() { --c.depth_; }
    };

    // ---------------------------------------------------------------------------------------
    // function state, registers, literals
    // ---------------------------------------------------------------------------------------
    void openFunction(FuncState& f, FuncState* parent) {
        // Used only for the main function; functionExp builds the child state itself so that
        // default values can be compiled in the parent.
        f.parent = parent;
        f.proto = ss_->newFuncProto();
        f.protoVal = Value(f.proto);
        f.proto->source = source_;
        fs_ = &f;
    }
    // Finishes a function: the remaining non-hidden locals get debug ranges ending at the last pc,
    // innermost first. splitLineCode runs last because it renumbers the locals and line entries
    // recorded before it.
    void closeFunction(FuncState& f) {
        // the remaining locals go out of scope at the end of the function
        uint32_t endPc = uint32_t(f.proto->code.size());
        for (int i = int(f.actives.size()) - 1; i >= 0; --i) {
            LocalVar& lv = f.actives[size_t(i)];
            if (lv.hidden) continue;
            f.proto->locals.push_back(LocalVarInfo{lv.name, uint32_t(lv.reg), lv.startPc, endPc});
        }
        f.actives.clear();
        // At least two registers are kept, which covers this and vargv in the main function.
        f.proto->stackSize = uint32_t(f.maxReg < 2 ? 2 : f.maxReg);
        // UINT32_MAX marks a varargs function; otherwise fixedArgs equals the declared parameter
        // count.
        f.proto->fixedArgs = f.proto->varargs ? UINT32_MAX : f.proto->nparams;
        splitLineCode(f.proto);
        fs_ = f.parent;
    }

    // Opcodes whose x is an offset from the instruction after them (see patchJump). splitLineCode
    // re-targets them, and loopBack will not copy a condition that contains one, since a copied
    // offset would point elsewhere.
    static bool isRelativeJump(uint8_t op) {
        switch (op) {
        case OP_JMP: case OP_JZ: case OP_JNZ: case OP_JCMP: case OP_JCMPK: case OP_JCMPT: case OP_JCMPKT:
        case OP_FOREACH: case OP_POSTFOREACH: case OP_PUSHTRAP:
            return true;
        default:
            return false;
        }
    }

    // The code with OP_LINE instructions becomes the copy run under a debug hook; the function
    // runs the same code without them, jumps, lines and local ranges renumbered.
    static void splitLineCode(FuncProto* p) {
        const std::vector<Instr>& full = p->code;
        size_t n = full.size();
        // toPlain maps each pc of the full code to the pc of the same instruction in the plain
        // code. An OP_LINE maps to the next real instruction, and the extra entry maps
        // one-past-the-end. Example: [LINE, LOADINT, LINE, JMP x=-3] gives toPlain [0,0,1,1,2] and
        // k = 2.
        std::vector<uint32_t> toPlain(n + 1);
        uint32_t k = 0;
        for (size_t q = 0; q < n; ++q) {
            toPlain[q] = k;
            if (full[q].op != OP_LINE) ++k;
        }
        toPlain[n] = k;
        // Without any OP_LINE the code is used as it is and none of the mapping vectors are
        // filled.
        if (k == n) return;
        std::vector<Instr> plain;
        plain.reserve(k);
        for (size_t q = 0; q < n; ++q) {
            Instr in = full[q];
            if (in.op == OP_LINE) continue;
            if (isRelativeJump(in.op)) {
                // Jump targets are recomputed in plain numbering. In the example above the JMP at
                // full pc 3 targets pc 3+1-3 = 1, and its new offset is toPlain[1] -
                // (toPlain[3]+1) = 0 - 2 = -2, from plain pc 1 back to plain pc 0.
                size_t target = size_t(int64_t(q) + 1 + in.x);
                in.x = int32_t(toPlain[target]) - int32_t(toPlain[q] + 1);
            }
            plain.push_back(in);
        }
        std::vector<uint32_t> toLine(size_t(k) + 1);
        // toLine maps plain pcs back to full pcs. Walking downwards lets the lowest full pc win
        // when several map to the same plain pc, so an OP_LINE marker is chosen over the
        // instruction it precedes; in the example toLine[0] = 0, not 1.
        for (size_t q = n + 1; q-- > 0;) toLine[toPlain[q]] = uint32_t(q);  // the first of each run wins
        // The debug copy keeps the line table in full-code pcs, taken before the table is
        // renumbered below.
        p->lineCodeLines = p->lines;
        // Pcs at or past the end map to the plain code's end.
        auto renumber = [&](uint32_t& pc) { pc = toPlain[pc < n ? pc : n]; };
        for (LineInfo& li : p->lines) renumber(li.pc);
        for (LocalVarInfo& lv : p->locals) {
            renumber(lv.startPc);
            renumber(lv.endPc);
        }
        // From here code holds the plain version and lineCode the version with OP_LINE markers.
        p->lineCode = std::move(p->code);
        p->code = std::move(plain);
        p->plainPcOf = std::move(toPlain);
        p->linePcOf = std::move(toLine);
    }

    // Takes n consecutive registers starting at freeReg and returns the first; maxReg follows the
    // highest register ever used, to size the frame.
    int reserve(int n = 1) {
        int r = fs_->freeReg;
        fs_->freeReg += n;
        if (fs_->freeReg > kMaxRegisters) error("too many local variables");
        if (fs_->freeReg > fs_->maxReg) fs_->maxReg = fs_->freeReg;
        return r;
    }
    int nactive() const { return int(fs_->actives.size()); }
    void freeRegister(int r) {
        // Only the topmost temporary can be released; a local's register or any lower temporary is
        // left alone. Temporaries must therefore be freed in the reverse order of reservation.
        if (r >= nactive() && r == fs_->freeReg - 1) fs_->freeReg--;
    }
    void freeExp(const Exp& e) {
        if (e.k == EK::Temp) freeRegister(e.reg);
        else if (e.k == EK::Field) {
            // The higher of a Field's two registers is freed first, so both come off the stack
            // when they are the top two.
            if (e.key > e.reg) {
                freeRegister(e.key);
                freeRegister(e.reg);
            } else {
                freeRegister(e.reg);
                freeRegister(e.key);
            }
        } else if (e.k == EK::FieldK) {
            // A FieldK's key is a literal index, so only the object register can be a temporary.
            freeRegister(e.reg);
        }
    }
    void freeTwo(const Exp& a, const Exp& b) {
        // The operand holding the higher temporary is freed first. Example: a in r5 and b in r6
        // frees b, then a, taking freeReg from 7 to 5; the other order would free nothing.
        int ra = a.k == EK::Temp ? a.reg : -1;
        int rb = b.k == EK::Temp ? b.reg : -1;
        if (ra > rb) {
            freeExp(a);
            freeExp(b);
        } else {
            freeExp(b);
            freeExp(a);
        }
    }

    // Returns the index of v in the function's literal table, appending it only on first use, so
    // literal(Value(3)) twice yields one index.
    int literal(const Value& v) {
        auto key = std::make_pair(int(v.type), v.i);
        auto it = fs_->literalIndex.find(key);
        if (it != fs_->literalIndex.end()) return it->second;
        int idx = int(fs_->proto->literals.size());
        fs_->proto->literals.push_back(v);
        fs_->literalIndex[key] = idx;
        return idx;
    }
    int stringLiteral(const std::string& s) { return literal(makeString(ss_, s)); }

    // Index the next emitted instruction will receive.
    int pc() const { return int(fs_->proto->code.size()); }
    // Register operands are truncated to 8 bits; x carries 32-bit immediates, literal indexes and
    // jump offsets. Returns the instruction's index for later patching.
    int emit(uint8_t op, int a = 0, int b = 0, int c = 0, int32_t x = 0) {
        Instr in;
        in.op = op;
        in.a = uint8_t(a);
        in.b = uint8_t(b);
        in.c = uint8_t(c);
        in.x = x;
        fs_->proto->code.push_back(in);
        return pc() - 1;
    }
    Instr& code(int at) { return fs_->proto->code[size_t(at)]; }
    // The offset counts from the instruction after the jump: a jump at 10 targeting 4 stores -7.
    void patchJump(int at, int target) { code(at).x = target - (at + 1); }
    // A negative index stands for "no jump", as for a for loop without a condition or the first
    // case of a switch.
    void patchToHere(int at) {
        if (at >= 0) patchJump(at, pc());
    }
    // Adds a line-table entry only when the line differs from the last one recorded for this
    // function.
    void markLine(Integer line) {
        if (line != fs_->lastLine) {
            fs_->proto->lines.push_back(LineInfo{uint32_t(pc()), int32_t(line)});
            fs_->lastLine = int(line);
        }
    }

    // ---------------------------------------------------------------------------------------
    // locals and name resolution
    // ---------------------------------------------------------------------------------------
    int declareLocal(const Value& name, uint32_t startPc, bool hidden = false) {
        int r = nactive();
        if (fs_->freeReg <= r) reserve(r + 1 - fs_->freeReg);
        LocalVar lv;
        lv.name = name;
        lv.reg = r;
        lv.startPc = startPc;
        lv.hidden = hidden;
        fs_->actives.push_back(lv);
        return r;
    }
    // Records debug ranges of the popped non-hidden locals ending at the current pc, then drops
    // all temporaries by resetting freeReg to the remaining local count.
    void removeLocals(int downTo) {
        uint32_t endPc = uint32_t(pc());
        while (nactive() > downTo) {
            LocalVar& lv = fs_->actives.back();
            if (!lv.hidden)
                fs_->proto->locals.push_back(LocalVarInfo{lv.name, uint32_t(lv.reg), lv.startPc, endPc});
            fs_->actives.pop_back();
        }
        fs_->freeReg = nactive();
    }
    // True when a local from index `from` upward was captured by an inner function.
    bool anyCaptured(int from) const {
        for (size_t i = size_t(from); i < fs_->actives.size(); ++i)
            if (fs_->actives[i].captured) return true;
        return false;
    }
    void beginScope(int& saved) { saved = nactive(); }
    // OP_CLOSE from register `saved` detaches closures from the leaving locals before those
    // registers are reused; it is emitted only when one of them was captured.
    void endScope(int saved) {
        if (anyCaptured(saved)) emit(OP_CLOSE, saved);
        removeLocals(saved);
    }

    // Searches innermost first, so a later declaration shadows an earlier one of the same name.
    // Names are compared by String pointer.
    static int findLocal(FuncState* f, const String* name) {
        for (int i = int(f->actives.size()) - 1; i >= 0; --i) {
            const LocalVar& lv = f->actives[size_t(i)];
            if (!lv.hidden && lv.name.s == name) return i;
        }
        return -1;
    }
    // Resolves a free variable, adding an outer entry at each function level it passes through. A
    // parent local is marked captured and recorded with the flag true and its register. A parent's
    // outer is recorded with the flag false and the parent's outer index. Returns -1 once the top
    // function is reached without a match.
    int findOuter(FuncState* f, String* name) {
        for (size_t i = 0; i < f->proto->outers.size(); ++i)
            if (f->proto->outers[i].name.s == name) return int(i);
        if (!f->parent) return -1;
        int li = findLocal(f->parent, name);
        if (li >= 0) {
            LocalVar& lv = f->parent->actives[size_t(li)];
            lv.captured = true;
            f->proto->outers.push_back(OuterInfo{lv.name, true, uint32_t(lv.reg)});
            return int(f->proto->outers.size() - 1);
        }
        int oi = findOuter(f->parent, name);
        if (oi < 0) return -1;
        f->proto->outers.push_back(OuterInfo{Value(name), false, uint32_t(oi)});
        return int(f->proto->outers.size() - 1);
    }

    Exp constantExp(const Value& v) {
        // Null, bool, integer and float stay immediate kinds, so they can be folded or used as
        // immediates; any other value goes to the literal table.
        switch (v.type) {
        case ObjectType::Null: return Exp::make(EK::Null);
        case ObjectType::Bool: return Exp::make(v.b ? EK::True : EK::False);
        case ObjectType::Integer: {
            Exp e = Exp::make(EK::Int);
            e.ival = v.i;
            return e;
        }
        case ObjectType::Float: {
            Exp e = Exp::make(EK::Float);
            e.fval = v.f;
            return e;
        }
        default: return Exp::make(EK::Lit, 0, literal(v));
        }
    }

    // Resolution order is local, outer, then the constants table, and otherwise a field of `this`
    // in register 0. A constant that is a table is an enum: `.member` must follow and is resolved
    // at compile time, so after `enum E {A, B}`, `E.B` compiles as Int 1 with no code.
    Exp identifier(const std::string& nameStr) {
        Value name = makeString(ss_, nameStr);
        int li = findLocal(fs_, name.s);
        if (li >= 0) return Exp::make(EK::Local, fs_->actives[size_t(li)].reg);
        int oi = findOuter(fs_, name.s);
        if (oi >= 0) return Exp::make(EK::Outer, 0, oi);
        Value cval;
        if (ss_->consts.type == ObjectType::Table && ss_->consts.t->get(name, cval)) {
            if (cval.type == ObjectType::Table) {
                // enum: the member is resolved now
                expect('.');
                std::string member = expectIdentifier();
                Value mval;
                if (!cval.t->get(makeString(ss_, member), mval)) error("invalid enum member");
                return constantExp(mval);
            }
            return constantExp(cval);
        }
        // not a local: a member of `this`, falling back to the root table
        return Exp::make(EK::FieldK, 0, literal(name));
    }

    // ---------------------------------------------------------------------------------------
    // expression discharge
    // ---------------------------------------------------------------------------------------
    void loadInt(int reg, Integer v) {
        // Values that fit in 32 bits travel in the x immediate; wider ones, such as 5000000000, go
        // through the literal table.
        if (v >= INT32_MIN && v <= INT32_MAX)
            emit(OP_LOADINT, reg, 0, 0, int32_t(v));
        else
            emit(OP_LOADK, reg, 0, 0, literal(Value(v)));
    }
    // Puts the value of e into register reg (which is reserved).
    void exp2reg(Exp& e, int reg) {
        switch (e.k) {
        case EK::Void: error("expression expected");
        // x is the count of registers to clear, here one.
        case EK::Null: emit(OP_LOADNULL, reg, 0, 0, 1); break;
        case EK::True: emit(OP_LOADBOOL, reg, 1); break;
        case EK::False: emit(OP_LOADBOOL, reg, 0); break;
        case EK::Int: loadInt(reg, e.ival); break;
        case EK::Float: {
            int32_t bits;
            std::memcpy(&bits, &e.fval, 4);
            emit(OP_LOADFLOAT, reg, 0, 0, bits);
            break;
        }
        case EK::Lit: emit(OP_LOADK, reg, 0, 0, e.key); break;
        case EK::Local:
        case EK::Temp:
        case EK::Copy:
            if (e.reg != reg) emit(OP_MOVE, reg, e.reg);
            break;
        // The pending instruction gets reg as its destination directly, with no extra move.
        case EK::Reloc: code(e.key).a = uint8_t(reg); break;
        case EK::Outer: emit(OP_GETOUTER, reg, 0, 0, e.key); break;
        // The last operand is set when the object is register 0, the current `this`.
        case EK::Field: emit(OP_GET, reg, e.reg, e.key, e.reg == 0 ? 1 : 0); break;
        case EK::FieldK: emit(OP_GETK, reg, e.reg, e.reg == 0 ? 1 : 0, e.key); break;
        }
        e = Exp::make(EK::Temp, reg);
    }
    // e's registers are released first, so the result can take one of them. Example: a Field in r3
    // and r4 frees both, reserves r3 and emits a GET into r3 that reads r3[r4].
    int exp2nextreg(Exp& e) {
        freeExp(e);
        int r = reserve();
        exp2reg(e, r);
        return r;
    }
    int exp2anyreg(Exp& e) {
        // Locals and temporaries are used in place; every other kind is loaded into a new
        // register.
        if (e.k == EK::Local || e.k == EK::Temp) return e.reg;
        return exp2nextreg(e);
    }
    bool isConstant(const Exp& e) const {
        return e.k == EK::Null || e.k == EK::True || e.k == EK::False || e.k == EK::Int ||
               e.k == EK::Float || e.k == EK::Lit;
    }
    // Evaluates e now unless it is a constant or a plain local (left operands).
    void prepareOperand(Exp& e) {
        if (!isConstant(e) && e.k != EK::Local) exp2anyreg(e);
    }
    // Emits the side effects of an unused expression.
    void discard(Exp& e) {
        // A postfix ++/-- whose value is unused becomes an in-place ADDI on the local (a := b),
        // dropping the saved old value.
        if (e.k == EK::Reloc && code(e.key).op == OP_PINC) {
            Instr& in = code(e.key);
            in.op = OP_ADDI;
            in.a = in.b;
            return;
        }
        // A pending instruction still has destination 0, which is `this`, so it is given a scratch
        // register. Field and outer reads are still performed, and the register is released at
        // once.
        if (e.k == EK::Reloc || e.k == EK::Field || e.k == EK::FieldK || e.k == EK::Outer) {
            int r = exp2nextreg(e);
            freeRegister(r);
            return;
        }
        freeExp(e);
    }

    // ---------------------------------------------------------------------------------------
    // expressions
    // ---------------------------------------------------------------------------------------
    Exp commaExpr() {
        // Evaluates left to right and keeps only the last value; earlier ones are discarded.
        Exp e = expression();
        while (lex_.token == ',') {
            next();
            discard(e);
            e = expression();
        }
        return e;
    }

    static bool isAssignOp(int tok) {
        return tok == '=' || tok == TK_NEWSLOT || tok == TK_PLUSEQ || tok == TK_MINUSEQ ||
               tok == TK_MULEQ || tok == TK_DIVEQ || tok == TK_MODEQ;
    }
    // Falls back to OP_MOD for any other token, so callers pass only compound-assignment tokens;
    // '=' and '<-' are handled before.
    static uint8_t compoundOp(int tok) {
        switch (tok) {
        case TK_PLUSEQ: return OP_ADD;
        case TK_MINUSEQ: return OP_SUB;
        case TK_MULEQ: return OP_MUL;
        case TK_DIVEQ: return OP_DIV;
        default: return OP_MOD;
        }
    }

    // Assignment is right-associative because assignment() parses its right side with
    // expression(). Both arms of `?:` are compiled into one reserved target register, and the
    // false-jump skips the true arm.
    Exp expression() {
        DepthGuard guard(*this);
        Exp e = logicalOr();
        int tok = lex_.token;
        if (isAssignOp(tok)) {
            next();
            return assignment(e, tok);
        }
        if (tok == '?') {
            next();
            int jf = condJumpFalse(e);
            int target = reserve();
            Exp t = expression();
            freeExp(t);
            // Releasing the arm's own registers can bring freeReg down to target; raising it again
            // keeps target reserved while the value is moved in.
            if (fs_->freeReg <= target) fs_->freeReg = target + 1;
            exp2reg(t, target);
            int jend = emit(OP_JMP);
            expect(':');
            patchToHere(jf);
            Exp f = expression();
            freeExp(f);
            if (fs_->freeReg <= target) fs_->freeReg = target + 1;
            exp2reg(f, target);
            patchToHere(jend);
            return Exp::make(EK::Temp, target);
        }
        return e;
    }

    Exp assignment(Exp& lhs, int tok) {
        // '<-' creates a slot, so only field targets are accepted.
        if (tok == TK_NEWSLOT) {
            if (lhs.k != EK::Field && lhs.k != EK::FieldK) error("can't assign expression");
            Exp rhs = expression();
            int vr = exp2anyreg(rhs);
            if (lhs.k == EK::FieldK)
                emit(OP_NEWSLOTK, lhs.reg, vr, 0, lhs.key);
            else
                emit(OP_NEWSLOT, lhs.reg, lhs.key, vr);
            return finishStore(lhs, rhs, vr);
        }
        switch (lhs.k) {
        case EK::Local: {
            if (lhs.reg == 0) error("can't assign expression");  // register 0 is `this`
            Exp rhs = expression();
            // Plain assignment to a local evaluates straight into the local's register; a compound
            // one applies the operator in place. Either way the local is the result, so `a = b =
            // 1` reads b's register.
            if (tok == '=') {
                freeExp(rhs);
                exp2reg(rhs, lhs.reg);
            } else {
                int vr = exp2anyreg(rhs);
                emit(compoundOp(tok), lhs.reg, lhs.reg, vr);
                freeExp(rhs);
            }
            return Exp::make(EK::Local, lhs.reg);
        }
        case EK::Outer: {
            Exp rhs = expression();
            int vr;
            if (tok == '=') {
                vr = exp2anyreg(rhs);
            } else {
                // A compound outer update goes through temporary t (get, apply, set); t is freed
                // and returned as Copy, so its value must be consumed before anything else is
                // emitted.
                int rr = exp2anyreg(rhs);
                int t = reserve();
                emit(OP_GETOUTER, t, 0, 0, lhs.key);
                emit(compoundOp(tok), t, t, rr);
                emit(OP_SETOUTER, 0, t, 0, lhs.key);
                freeRegister(t);
                freeExp(rhs);
                return Exp::make(EK::Copy, t);
            }
            emit(OP_SETOUTER, 0, vr, 0, lhs.key);
            // The stored value is still in rhs's register, which becomes the result.
            return rhs;
        }
        case EK::Field:
        case EK::FieldK: {
            Exp rhs = expression();
            int vr;
            if (tok == '=') {
                vr = exp2anyreg(rhs);
            } else {
                // A compound field update reads the field into t, applies the operator and writes
                // t back, keeping the this-flag whenever the object is register 0.
                int rr = exp2anyreg(rhs);
                int t = reserve();
                if (lhs.k == EK::FieldK)
                    emit(OP_GETK, t, lhs.reg, lhs.reg == 0 ? 1 : 0, lhs.key);
                else
                    emit(OP_GET, t, lhs.reg, lhs.key, lhs.reg == 0 ? 1 : 0);
                emit(compoundOp(tok), t, t, rr);
                if (lhs.k == EK::FieldK)
                    emit(OP_SETK, lhs.reg, t, lhs.reg == 0 ? 1 : 0, lhs.key);
                else
                    emit(OP_SET, lhs.reg, lhs.key, t, lhs.reg == 0 ? 1 : 0);
                freeRegister(t);
                freeExp(rhs);
                freeExp(lhs);
                return Exp::make(EK::Copy, t);
            }
            if (lhs.k == EK::FieldK)
                emit(OP_SETK, lhs.reg, vr, lhs.reg == 0 ? 1 : 0, lhs.key);
            else
                emit(OP_SET, lhs.reg, lhs.key, vr, lhs.reg == 0 ? 1 : 0);
            return finishStore(lhs, rhs, vr);
        }
        default:
            error("can't assign expression");
        }
    }
    // After a store into a field: frees the operands and leaves the stored value readable.
    Exp finishStore(Exp& lhs, Exp& rhs, int vr) {
        // A local right side keeps its own register. Otherwise the register is freed and the
        // result is marked Copy, to be moved before the next emission.
        if (rhs.k == EK::Local) {
            freeExp(lhs);
            return rhs;
        }
        freeExp(rhs);
        freeExp(lhs);
        return Exp::make(EK::Copy, vr);
    }

    // Jump taken when e is false; returns the jump to patch.
    int condJumpFalse(Exp& e) {
        // A comparison with a literal emitted just before becomes a fused jump. CMPK kept the kind
        // in c and the literal in x; JCMPK takes the kind in a and the literal in c, leaving x
        // free for the offset. This is why binary() only uses CMPK for literal indexes below 256.
        if (e.k == EK::Reloc && e.key == pc() - 1 && code(e.key).op == OP_CMPK) {
            Instr& in = code(e.key);
            int lit = in.x;
            in.op = OP_JCMPK;
            in.a = in.c;
            in.c = uint8_t(lit);
            in.x = 0;
            return e.key;
        }
        // Only the last emitted instruction may be rewritten, since any later code would run
        // between the comparison and the jump.
        if (e.k == EK::Reloc && e.key == pc() - 1) {
            Instr& in = code(e.key);
            int kind = -1;
            switch (in.op) {
            case OP_LT: kind = CMP_LT; break;
            case OP_LE: kind = CMP_LE; break;
            case OP_GT: kind = CMP_GT; break;
            case OP_GE: kind = CMP_GE; break;
            case OP_EQ: kind = CMP_EQ; break;
            case OP_NE: kind = CMP_NE; break;
            default: break;
            }
            if (kind >= 0) {
                // A register comparison keeps its operands in b and c; the kind moves into a,
                // which was still the unset destination.
                in.op = OP_JCMP;
                in.a = uint8_t(kind);
                in.x = 0;
                return e.key;
            }
        }
        // Any other value is loaded into a register and tested with OP_JZ.
        int r = exp2anyreg(e);
        freeExp(e);
        return emit(OP_JZ, r);
    }
    // Jump taken when e is true.
    int condJumpTrue(Exp& e) {
        int r = exp2anyreg(e);
        freeExp(e);
        return emit(OP_JNZ, r);
    }

    // Short-circuit `||`: the left value goes into a fresh register, and OP_JNZ skips the right
    // side when it is true, leaving the left value as the result. Otherwise the right value
    // overwrites the same register, so `a || b` yields a or b itself, not a boolean.
    Exp logicalOr() {
        Exp e = logicalAnd();
        while (lex_.token == TK_OR) {
            next();
            int r = exp2nextreg(e);
            int j = emit(OP_JNZ, r);
            Exp e2 = logicalAnd();
            freeExp(e2);
            exp2reg(e2, r);
            patchToHere(j);
            e = Exp::make(EK::Temp, r);
        }
        return e;
    }
    // Short-circuit `&&`: like logicalOr, but OP_JZ keeps a false left value as the result.
    Exp logicalAnd() {
        Exp e = bitOr();
        while (lex_.token == TK_AND) {
            next();
            int r = exp2nextreg(e);
            int j = emit(OP_JZ, r);
            Exp e2 = bitOr();
            freeExp(e2);
            exp2reg(e2, r);
            patchToHere(j);
            e = Exp::make(EK::Temp, r);
        }
        return e;
    }

    // Folds integer-constant operations at compile time. Arithmetic is done on uint64_t so
    // overflow wraps instead of being undefined, and shift counts are masked to 0..63, so 1 << 65
    // folds to 2. Division, modulo and right shifts are not folded.
    bool foldInt(uint8_t op, Exp& a, const Exp& b) {
        if (a.k != EK::Int || b.k != EK::Int) return false;
        uint64_t x = uint64_t(a.ival), y = uint64_t(b.ival);
        switch (op) {
        case OP_ADD: a.ival = Integer(x + y); return true;
        case OP_SUB: a.ival = Integer(x - y); return true;
        case OP_MUL: a.ival = Integer(x * y); return true;
        case OP_BAND: a.ival = Integer(x & y); return true;
        case OP_BOR: a.ival = Integer(x | y); return true;
        case OP_BXOR: a.ival = Integer(x ^ y); return true;
        case OP_SHL: a.ival = Integer(x << (y & 63)); return true;
        default: return false;
        }
    }
    static int cmpKindOf(uint8_t op) {
        switch (op) {
        case OP_LT: return CMP_LT;
        case OP_LE: return CMP_LE;
        case OP_GT: return CMP_GT;
        case OP_GE: return CMP_GE;
        case OP_EQ: return CMP_EQ;
        case OP_NE: return CMP_NE;
        default: return -1;
        }
    }
    // Tries folding, then an integer immediate for + and -, then a comparison against a literal,
    // and falls back to a three-register instruction. Every emitted form is returned as Reloc,
    // whose destination is filled in later.
    Exp binary(uint8_t op, Exp& a, Exp& b) {
        if (foldInt(op, a, b)) return a;
        bool aConst = isConstant(a);
        // integer immediates for + and -
        if ((op == OP_ADD || op == OP_SUB) && b.k == EK::Int && !aConst && b.ival >= INT32_MIN + 1 &&
            b.ival <= INT32_MAX) {
            int ra = exp2anyreg(a);
            freeExp(a);
            int at = emit(op == OP_ADD ? OP_ADDI : OP_SUBI, 0, ra, 0, int32_t(b.ival));
            return Exp::make(EK::Reloc, 0, at);
        }
        // comparisons with a constant on the right
        int kind = cmpKindOf(op);
        if (kind >= 0 && !aConst && (b.k == EK::Int || b.k == EK::Float || b.k == EK::Lit)) {
            Value kv;
            if (b.k == EK::Int) kv = Value(b.ival);
            else if (b.k == EK::Float) kv = Value(b.fval);
            else kv = fs_->proto->literals[size_t(b.key)];
            int lit = literal(kv);
            // Limited to 256 literals because condJumpFalse moves the literal index into an 8-bit
            // field.
            if (lit < 256) {
                int ra = exp2anyreg(a);
                freeExp(a);
                int at = emit(OP_CMPK, 0, ra, kind, lit);
                return Exp::make(EK::Reloc, 0, at);
            }
        }
        // The left operand was already prepared by prepareOperand, so this load emits code only
        // for a constant left side, whose order does not matter.
        int rb = exp2anyreg(b);
        int ra = exp2anyreg(a);
        freeTwo(a, b);
        int at = emit(op, 0, ra, rb);
        return Exp::make(EK::Reloc, 0, at);
    }

    template <typename Next>
    Exp binaryLevel(Next nextLevel, uint8_t (*opFor)(int)) {
        Exp e = (this->*nextLevel)();
        for (;;) {
            uint8_t op = opFor(lex_.token);
            if (op == OP_COUNT) return e;
            next();
            prepareOperand(e);
            Exp e2 = (this->*nextLevel)();
            e = binary(op, e, e2);
        }
    }
    static uint8_t opBitOr(int t) { return t == '|' ? OP_BOR : OP_COUNT; }
    static uint8_t opBitXor(int t) { return t == '^' ? OP_BXOR : OP_COUNT; }
    static uint8_t opBitAnd(int t) { return t == '&' ? OP_BAND : OP_COUNT; }
    static uint8_t opEq(int t) {
        return t == TK_EQ ? OP_EQ : t == TK_NE ? OP_NE : t == TK_3WAYSCMP ? OP_CMP3 : OP_COUNT;
    }
    static uint8_t opComp(int t) {
        switch (t) {
        case '<': return OP_LT;
        case '>': return OP_GT;
        case TK_LE: return OP_LE;
        case TK_GE: return OP_GE;
        case TK_IN: return OP_IN;
        case TK_INSTANCEOF: return OP_INSTANCEOF;
        default: return OP_COUNT;
        }
    }
    static uint8_t opShift(int t) {
        return t == TK_SHIFTL ? OP_SHL : t == TK_SHIFTR ? OP_SHR : t == TK_USHIFTR ? OP_USHR : OP_COUNT;
    }
    static uint8_t opPlus(int t) { return t == '+' ? OP_ADD : t == '-' ? OP_SUB : OP_COUNT; }
    static uint8_t opMult(int t) {
        return t == '*' ? OP_MUL : t == '/' ? OP_DIV : t == '%' ? OP_MOD : OP_COUNT;
    }

    // Each level parses the next tighter one first, so `a + b * c` compiles b * c before the
    // addition and `a | b & c` groups b & c first.
    Exp bitOr() { return binaryLevel(&Compiler::bitXor, opBitOr); }
    Exp bitXor() { return binaryLevel(&Compiler::bitAnd, opBitXor); }
    Exp bitAnd() { return binaryLevel(&Compiler::eqExp, opBitAnd); }
    Exp eqExp() { return binaryLevel(&Compiler::compExp, opEq); }
    Exp compExp() { return binaryLevel(&Compiler::shiftExp, opComp); }
    Exp shiftExp() { return binaryLevel(&Compiler::plusExp, opShift); }
    Exp plusExp() { return binaryLevel(&Compiler::multExp, opPlus); }
    Exp multExp() { return binaryLevel(&Compiler::unary, opMult); }

    Exp unaryOp(uint8_t op, Exp& e) {
        // The operand is in a register and the result instruction stays pending as Reloc.
        int r = exp2anyreg(e);
        freeExp(e);
        int at = emit(op, 0, r);
        return Exp::make(EK::Reloc, 0, at);
    }

    // Handles prefix operators, each applied to a recursively parsed unary operand.
    Exp unary() {
        DepthGuard guard(*this);
        switch (lex_.token) {
        case '-': {
            next();
            Exp e = unary();
            // Negating an integer or float constant is folded, so `-5` is Int -5 with no code;
            // integer negation wraps through uint64_t.
            if (e.k == EK::Int) {
                e.ival = Integer(0 - uint64_t(e.ival));
                return e;
            }
            if (e.k == EK::Float) {
                e.fval = -e.fval;
                return e;
            }
            return unaryOp(OP_NEG, e);
        }
        case '!': {
            next();
            Exp e = unary();
            return unaryOp(OP_NOT, e);
        }
        case '~': {
            next();
            Exp e = unary();
            // Complement of an integer constant is folded: `~0` gives Int -1.
            if (e.k == EK::Int) {
                e.ival = ~e.ival;
                return e;
            }
            return unaryOp(OP_BNOT, e);
        }
        case TK_TYPEOF: {
            next();
            Exp e = unary();
            return unaryOp(OP_TYPEOF, e);
        }
        case TK_RESUME: {
            next();
            Exp e = unary();
            return unaryOp(OP_RESUME, e);
        }
        case TK_CLONE: {
            next();
            Exp e = unary();
            return unaryOp(OP_CLONE, e);
        }
        case TK_DELETE: {
            next();
            Exp e = unary();
            // OP_DELETE takes its key from a register, so a literal key is loaded into one first.
            if (e.k == EK::FieldK) {
                int kr = reserve();
                emit(OP_LOADK, kr, 0, 0, e.key);
                freeRegister(kr);
                freeExp(e);
                int at = emit(OP_DELETE, 0, e.reg, kr);
                return Exp::make(EK::Reloc, 0, at);
            }
            if (e.k == EK::Field) {
                freeExp(e);
                int at = emit(OP_DELETE, 0, e.reg, e.key);
                return Exp::make(EK::Reloc, 0, at);
            }
            error("cannot delete an (outer) local");
        }
        case TK_PLUSPLUS:
        case TK_MINUSMINUS: {
            int delta = lex_.token == TK_PLUSPLUS ? 1 : -1;
            next();
            Exp e = unary();
            return increment(e, delta, true);
        }
        default:
            return postfix();
        }
    }

    // Compiles ++/-- on a local, outer or field; any other target is an error, as is `this`. A
    // prefix form yields the new value. A postfix form on a local emits a pending OP_PINC; on an
    // outer or field the old value stays in t while the new value is stored from t2.
    Exp increment(Exp& e, int delta, bool prefix) {
        switch (e.k) {
        case EK::Local:
            if (e.reg == 0) error("can't '++' or '--' an expression");
            if (prefix) {
                // Prefix on a local updates it in place and the local itself is the result.
                emit(OP_ADDI, e.reg, e.reg, 0, delta);
                return e;
            } else {
                int at = emit(OP_PINC, 0, e.reg, 0, delta);
                return Exp::make(EK::Reloc, 0, at);
            }
        case EK::Outer: {
            int t = reserve();
            emit(OP_GETOUTER, t, 0, 0, e.key);
            if (prefix) {
                emit(OP_ADDI, t, t, 0, delta);
                emit(OP_SETOUTER, 0, t, 0, e.key);
            } else {
                int t2 = reserve();
                emit(OP_ADDI, t2, t, 0, delta);
                emit(OP_SETOUTER, 0, t2, 0, e.key);
                freeRegister(t2);
            }
            return Exp::make(EK::Temp, t);
        }
        case EK::Field:
        case EK::FieldK: {
            int t = reserve();
            // fb is the flag used whenever the object register is 0, the current `this`.
            int fb = e.reg == 0 ? 1 : 0;
            if (e.k == EK::FieldK)
                emit(OP_GETK, t, e.reg, fb, e.key);
            else
                emit(OP_GET, t, e.reg, e.key, fb);
            int vr = t;
            int t2 = -1;
            if (prefix) {
                emit(OP_ADDI, t, t, 0, delta);
            } else {
                t2 = reserve();
                emit(OP_ADDI, t2, t, 0, delta);
                vr = t2;
            }
            if (e.k == EK::FieldK)
                emit(OP_SETK, e.reg, vr, fb, e.key);
            else
                emit(OP_SET, e.reg, e.key, vr, fb);
            if (t2 >= 0) freeRegister(t2);
            freeRegister(t);
            freeExp(e);
            // t is freed with the rest and returned as Copy, holding the new value for prefix and
            // the old one for postfix.
            return Exp::make(EK::Copy, t);
        }
        default:
            error("can't '++' or '--' an expression");
        }
    }

    // Makes e the object of a member access with the given key expression.
    Exp fieldOf(Exp& obj, Exp& key) {
        bool baseObj = obj.baseObj;
        int objReg = exp2anyreg(obj);
        Exp r;
        if (key.k == EK::Lit || key.k == EK::Int || key.k == EK::Float || key.k == EK::True ||
            key.k == EK::False) {
            Value kv;
            switch (key.k) {
            case EK::Int: kv = Value(key.ival); break;
            case EK::Float: kv = Value(key.fval); break;
            case EK::True: kv = Value(true); break;
            case EK::False: kv = Value(false); break;
            default: kv = fs_->proto->literals[size_t(key.key)]; break;
            }
            r = Exp::make(EK::FieldK, objReg, literal(kv));
        } else {
            int kr = exp2anyreg(key);
            r = Exp::make(EK::Field, objReg, kr);
        }
        r.baseObj = baseObj;
        return r;
    }

    // Applies member access, indexing, calls and postfix ++/-- repeatedly to the primary
    // expression.
    Exp postfix() {
        Exp e = primary();
        for (;;) {
            switch (lex_.token) {
            case '.': {
                next();
                std::string name;
                if (lex_.token == TK_CONSTRUCTOR) {
                    name = "constructor";
                    next();
                } else {
                    name = expectIdentifier();
                }
                Exp key = Exp::make(EK::Lit, 0, stringLiteral(name));
                e = fieldOf(e, key);
                break;
            }
            case '[': {
                // A '[' starting a new line does not index the previous expression.
                if (lex_.newlineBefore)
                    error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
                next();
                prepareObject(e);
                Exp key = commaExpr();
                expect(']');
                e = fieldOf(e, key);
                break;
            }
            case '(':
                next();
                e = call(e);
                break;
            case TK_PLUSPLUS:
            case TK_MINUSMINUS: {
                // ++ or -- on a new line is not postfix; the token is left to start the next
                // statement.
                if (lex_.newlineBefore) return e;
                int delta = lex_.token == TK_PLUSPLUS ? 1 : -1;
                next();
                e = increment(e, delta, false);
                break;
            }
            default:
                return e;
            }
        }
    }
    // The object of `e[...]` must be evaluated before the key expression.
    void prepareObject(Exp& e) {
        // baseObj is saved because exp2anyreg replaces the descriptor.
        bool baseObj = e.baseObj;
        if (e.k != EK::Local) exp2anyreg(e);
        e.baseObj = baseObj;
    }

    // Arguments are laid out as callee at base, `this` at base+1, then one register per argument.
    // A field callee, unless reached through `base`, uses PREPCALL to load the method and its
    // object into base and base+1. Otherwise the callee is evaluated into base and the caller's
    // `this` (register 0) is copied after it.
    Exp call(Exp& f) {
        int base;
        if ((f.k == EK::FieldK || f.k == EK::Field) && !f.baseObj) {
            freeExp(f);
            base = reserve(2);
            if (f.k == EK::FieldK)
                emit(OP_PREPCALLK, base, f.reg, f.reg == 0 ? 1 : 0, f.key);
            else
                emit(OP_PREPCALL, base, f.reg, f.key, f.reg == 0 ? 1 : 0);
        } else {
            base = exp2nextreg(f);
            int t = reserve();
            emit(OP_MOVE, t, 0);
        }
        // The count includes the `this` slot, so `f(a, b)` emits nargs 3.
        int nargs = 1;
        while (lex_.token != ')') {
            Exp a = expression();
            exp2nextreg(a);
            ++nargs;
            // commas between arguments are optional, as in the reference
            if (lex_.token == ',') {
                next();
                if (lex_.token == ')') error("expression expected, found ')'");
            }
        }
        next();
        // All call registers are released, never below the locals, and the result instruction
        // stays pending.
        fs_->freeReg = base;
        if (fs_->freeReg < nactive()) fs_->freeReg = nactive();
        int at = emit(OP_CALL, 0, base, nargs);
        return Exp::make(EK::Reloc, 0, at);
    }

    Exp primary() {
        switch (lex_.token) {
        case TK_IDENTIFIER: {
            std::string name = lex_.str;
            next();
            return identifier(name);
        }
        case TK_THIS:
            next();
            // `this` is always register 0.
            return Exp::make(EK::Local, 0);
        case TK_BASE: {
            next();
            int r = reserve();
            emit(OP_GETBASE, r);
            Exp e = Exp::make(EK::Temp, r);
            // The base object is marked so calls through it pass the current `this` instead of the
            // base.
            e.baseObj = true;
            return e;
        }
        case TK_DOUBLE_COLON: {
            next();
            int r = reserve();
            // `::name` reads name from the root table, loaded into a temporary.
            emit(OP_LOADROOT, r);
            std::string name = expectIdentifier();
            return Exp::make(EK::FieldK, r, stringLiteral(name));
        }
        case TK_INTEGER: {
            Exp e = Exp::make(EK::Int);
            e.ival = lex_.ival;
            next();
            return e;
        }
        case TK_FLOAT: {
            Exp e = Exp::make(EK::Float);
            e.fval = lex_.fval;
            next();
            return e;
        }
        case TK_STRING_LITERAL: {
            int k = stringLiteral(lex_.str);
            next();
            return Exp::make(EK::Lit, 0, k);
        }
        case TK_NULL: next(); return Exp::make(EK::Null);
        case TK_TRUE: next(); return Exp::make(EK::True);
        case TK_FALSE: next(); return Exp::make(EK::False);
        case TK_LINE: {
            Exp e = Exp::make(EK::Int);
            // __LINE__ is the line the token started on.
            e.ival = lex_.tokenLine;
            next();
            return e;
        }
        case TK_FILE: {
            next();
            return Exp::make(EK::Lit, 0, literal(source_));
        }
        case '(': {
            next();
            Exp e = commaExpr();
            expect(')');
            return e;
        }
        // Array literal: one OP_APPEND per element, and the element count is written back into
        // NEWARRAY's x afterwards. Commas between elements are optional.
        case '[': {
            next();
            int r = reserve();
            int at = emit(OP_NEWARRAY, r);
            int n = 0;
            while (lex_.token != ']') {
                Exp v = expression();
                int vr = exp2anyreg(v);
                emit(OP_APPEND, r, vr);
                freeExp(v);
                ++n;
                if (lex_.token == ',') next();
            }
            next();
            code(at).x = n;
            return Exp::make(EK::Temp, r);
        }
        case '{': {
            next();
            int r = reserve();
            tableBody(r, '}', false);
            return Exp::make(EK::Temp, r);
        }
        case TK_FUNCTION: {
            next();
            return functionExp(Value(), false);
        }
        case '@': {
            next();
            return functionExp(Value(), true);
        }
        case TK_CLASS: {
            next();
            return classExp();
        }
        case '-':
        case '!':
        case '~':
        case TK_TYPEOF:
        case TK_RESUME:
        case TK_CLONE:
        case TK_DELETE:
        case TK_PLUSPLUS:
        case TK_MINUSMINUS:
            return unary();
        default:
            error("expression expected");
        }
    }

    // Table constructor body (after '{') or attribute list (after '</'), into register r.
    void tableBody(int r, int terminator, bool attributes) {
        int at = emit(OP_NEWTABLE, r);
        int n = 0;
        while (lex_.token != terminator) {
            DepthGuard guard(*this);
            Exp key;
            Exp val;
            if (lex_.token == TK_FUNCTION && !attributes) {
                next();
                std::string name = expectIdentifier();
                Value nameVal = makeString(ss_, name);
                key = Exp::make(EK::Lit, 0, literal(nameVal));
                val = functionExp(nameVal, false);
            } else if (lex_.token == '[') {
                next();
                key = commaExpr();
                expect(']');
                // A computed key is evaluated before its value, so its side effects come first.
                prepareOperand(key);
                expect('=');
                val = expression();
            } else if (lex_.token == TK_STRING_LITERAL) {
                key = Exp::make(EK::Lit, 0, stringLiteral(lex_.str));
                next();
                if (lex_.token == ':') next();
                else expect('=');
                val = expression();
            } else {
                std::string name = expectIdentifier();
                key = Exp::make(EK::Lit, 0, stringLiteral(name));
                expect('=');
                val = expression();
            }
            emitNewSlot(r, key, val);
            ++n;
            if (lex_.token == ',') next();
        }
        next();
        code(at).x = n;
    }
    void emitNewSlot(int r, Exp& key, Exp& val) {
        // A string key uses NEWSLOTK with the literal index in x; other keys need both registers
        // and are freed in stack order.
        if (key.k == EK::Lit) {
            int vr = exp2anyreg(val);
            emit(OP_NEWSLOTK, r, vr, 0, key.key);
            freeExp(val);
        } else {
            int kr = exp2anyreg(key);
            int vr = exp2anyreg(val);
            emit(OP_NEWSLOT, r, kr, vr);
            freeTwo(key, val);
        }
    }

    // With `extends`, the base is evaluated into r, which NEWCLASS then overwrites with the new
    // class; without it, r is a fresh register and b is kNoReg.
    Exp classExp() {
        int r;
        bool hasBase = false;
        if (lex_.token == TK_EXTENDS) {
            next();
            Exp b = postfix();
            r = exp2nextreg(b);
            hasBase = true;
        } else {
            r = reserve();
        }
        return classBody(r, hasBase);
    }
    // Class attributes and members; R(r) holds the base class when hasBase.
    Exp classBody(int r, bool hasBase) {
        int attrReg = kNoReg;
        if (lex_.token == TK_ATTR_OPEN) {
            next();
            attrReg = reserve();
            tableBody(attrReg, TK_ATTR_CLOSE, true);
        }
        emit(OP_NEWCLASS, r, hasBase ? r : kNoReg, attrReg);
        // The class attribute table is read by NEWCLASS, so its register is free again right
        // after.
        if (attrReg != kNoReg) freeRegister(attrReg);
        expect('{');
        while (lex_.token != '}') {
            DepthGuard guard(*this);
            int memberAttr = kNoReg;
            if (lex_.token == TK_ATTR_OPEN) {
                next();
                memberAttr = reserve();
                tableBody(memberAttr, TK_ATTR_CLOSE, true);
            }
            bool isStatic = false;
            if (lex_.token == TK_STATIC) {
                isStatic = true;
                next();
            }
            Exp key, val;
            if (lex_.token == TK_FUNCTION) {
                next();
                std::string name = expectIdentifier();
                Value nameVal = makeString(ss_, name);
                key = Exp::make(EK::Lit, 0, literal(nameVal));
                int kr = exp2nextreg(key);
                key = Exp::make(EK::Temp, kr);
                val = functionExp(nameVal, false);
            } else if (lex_.token == TK_CONSTRUCTOR) {
                next();
                Value nameVal = ss_->strConstructor;
                key = Exp::make(EK::Lit, 0, literal(nameVal));
                int kr = exp2nextreg(key);
                key = Exp::make(EK::Temp, kr);
                val = functionExp(nameVal, false);
            } else if (lex_.token == '[') {
                next();
                key = commaExpr();
                expect(']');
                exp2nextreg(key);
                expect('=');
                val = expression();
            } else {
                std::string name = expectIdentifier();
                key = Exp::make(EK::Lit, 0, stringLiteral(name));
                exp2nextreg(key);
                expect('=');
                val = expression();
            }
            int vr = exp2nextreg(val);
            emit(OP_NEWMEMBER, r, key.reg, vr, (memberAttr == kNoReg ? 0xFF : memberAttr) | (isStatic ? 0x100 : 0));
            // Freed in reverse order of reservation (value, key, then member attributes) so each
            // one is the top register when released.
            freeRegister(vr);
            freeRegister(key.reg);
            if (memberAttr != kNoReg) freeRegister(memberAttr);
            if (lex_.token == ';' || lex_.token == ',') next();
        }
        next();
        return Exp::make(EK::Temp, r);
    }

    // function literal: after `function` or `@`
    Exp functionExp(const Value& name, bool lambda) {
        DepthGuard guard(*this);
        expect('(');
        FuncState* parent = fs_;
        auto child = std::make_unique<FuncState>();
        FuncState& f = *child;
        f.parent = parent;
        f.proto = ss_->newFuncProto();
        f.protoVal = Value(f.proto);
        f.proto->source = source_;
        f.proto->name = name;
        // parameters: declared in the child, defaults evaluated in the parent
        auto declareIn = [&](const Value& n) {
            FuncState* saved = fs_;
            fs_ = &f;
            declareLocal(n, 0);
            fs_ = saved;
        };
        declareIn(ss_->strThis);
        f.proto->parameterNames.push_back(ss_->strThis);
        int firstDefault = -1;
        while (lex_.token != ')') {
            if (lex_.token == TK_VARPARAMS) {
                // After a default has been seen, '...' is refused here and a later plain parameter
                // fails with "expected '='".
                if (f.ndefaults > 0)
                    error("function with default parameters cannot have variable number of parameters");
                next();
                f.proto->varargs = true;
                declareIn(ss_->strVargv);
                f.proto->parameterNames.push_back(ss_->strVargv);
                f.proto->parameterNames.push_back(makeString(ss_, "..."));
                if (lex_.token != ')') error("expected ')'");
                break;
            }
            std::string pname = expectIdentifier();
            Value pn = makeString(ss_, pname);
            declareIn(pn);
            f.proto->parameterNames.push_back(pn);
            f.proto->nparams++;
            if (lex_.token == '=') {
                next();
                Exp d = expression();
                int dr = exp2nextreg(d);
                if (firstDefault < 0) firstDefault = dr;
                f.proto->defaultParamRegs.push_back(uint8_t(dr));
                f.ndefaults++;
            } else if (f.ndefaults > 0) {
                error("expected '='");
            }
            if (lex_.token == ',') {
                next();
            } else if (lex_.token != ')') {
                error("expected ')' or ','");
            }
        }
        next();
        // body
        fs_ = &f;
        if (lambda) {
            markLine(lex_.tokenLine);
            Exp body = expression();
            int r = exp2anyreg(body);
            emit(OP_RETURN, r, 1);
        } else {
            statement();
            emit(OP_RETURN, 0, 0);
        }
        closeFunction(f);  // restores fs_ to the parent
        fs_ = parent;
        // The child prototype is appended to the parent's function list, and its index becomes the
        // x of OP_CLOSURE.
        int fidx = int(parent->proto->functions.size());
        parent->proto->functions.push_back(f.protoVal);
        // the defaults are read by the closure instruction, then their registers are free
        if (firstDefault >= 0) fs_->freeReg = firstDefault;
        int at = emit(OP_CLOSURE, 0, 0, 0, fidx);
        return Exp::make(EK::Reloc, 0, at);
    }

    // ---------------------------------------------------------------------------------------
    // statements
    // ---------------------------------------------------------------------------------------
    void statements() {
        // Also stops at case and default, so switch bodies reuse this loop.
        while (lex_.token != '}' && lex_.token != TK_CASE && lex_.token != TK_DEFAULT) {
            statement();
            if (prevTok_ != '}' && prevTok_ != ';') optionalSemicolon();
        }
    }

    // Each statement opens a line-table entry. With debugInfo on, an OP_LINE marker is also
    // emitted, later split off by splitLineCode. Afterwards freeReg is reset to the local count,
    // dropping all temporaries.
    void statement() {
        DepthGuard guard(*this);
        markLine(lex_.tokenLine);
        if (ss_->debugInfo) emit(OP_LINE, 0, 0, 0, int32_t(lex_.tokenLine));
        switch (lex_.token) {
        case ';': next(); break;
        case TK_IF: ifStatement(); break;
        case TK_WHILE: whileStatement(); break;
        case TK_DO: doWhileStatement(); break;
        case TK_FOR: forStatement(); break;
        case TK_FOREACH: foreachStatement(); break;
        case TK_SWITCH: switchStatement(); break;
        case TK_LOCAL: localStatement(); break;
        case TK_RETURN: returnStatement(); break;
        case TK_YIELD: yieldStatement(); break;
        case TK_BREAK: breakStatement(); break;
        case TK_CONTINUE: continueStatement(); break;
        case TK_FUNCTION: functionStatement(); break;
        case TK_CLASS: classStatement(); break;
        case TK_ENUM: enumStatement(); break;
        case TK_CONST: constStatement(); break;
        case TK_TRY: tryStatement(); break;
        case TK_THROW: {
            next();
            Exp e = commaExpr();
            int r = exp2anyreg(e);
            emit(OP_THROW, r);
            freeExp(e);
            break;
        }
        case '{': {
            next();
            int saved;
            beginScope(saved);
            statements();
            expect('}');
            endScope(saved);
            break;
        }
        default: {
            Exp e = commaExpr();
            discard(e);
            break;
        }
        }
        fs_->freeReg = nactive();
    }

    Exp condition() {
        expect('(');
        Exp e = commaExpr();
        expect(')');
        return e;
    }

    void ifStatement() {
        next();
        Exp c = condition();
        // Control falls into the then-branch when the condition holds; jf skips it.
        int jf = condJumpFalse(c);
        statement();
        // A separator before `else` is optional.
        if (lex_.token != '}' && lex_.token != TK_ELSE) optionalSemicolon();
        if (lex_.token == TK_ELSE) {
            next();
            // The then-branch ends with a jump over the else-branch, and jf is patched to the
            // start of the else-branch.
            int jend = emit(OP_JMP);
            patchToHere(jf);
            statement();
            if (prevTok_ != '}') optionalSemicolon();
            patchToHere(jend);
        } else {
            patchToHere(jf);
        }
    }

    void beginLoop(bool isSwitch) {
        // Records the local count and try depth at loop entry for jumpOut.
        Breakable b;
        b.nlocals = nactive();
        b.traps = fs_->traps;
        b.isSwitch = isSwitch;
        fs_->breakables.push_back(std::move(b));
    }
    // Patches all collected continue and break jumps to their targets and pops the construct.
    void endLoop(int continueTarget, int breakTarget) {
        Breakable& b = fs_->breakables.back();
        for (int j : b.continues) patchJump(j, continueTarget);
        for (int j : b.breaks) patchJump(j, breakTarget);
        fs_->breakables.pop_back();
    }

    // The end of a loop's body. A condition made of straight code ending in one conditional jump
    // is tested again here, jumping back into the body while it holds: an iteration then takes
    // one jump instead of two. Any other condition is reached by a jump back to the top.
    void loopBack(int condStart, int jf, int bodyStart, int line) {
        bool repeat = jf >= condStart && jf == bodyStart - 1 && jf - condStart <= 32;
        for (int i = condStart; repeat && i < jf; ++i) {
            uint8_t op = code(i).op;
            if (isRelativeJump(op) || op == OP_LINE || op == OP_CLOSURE) repeat = false;
        }
        Instr test{};
        if (repeat) {
            test = code(jf);
            switch (test.op) {
            // The copy jumps when the condition holds, so each test is inverted: JZ to JNZ and the
            // compare jumps to their T forms.
            case OP_JCMP: test.op = OP_JCMPT; break;
            case OP_JCMPK: test.op = OP_JCMPKT; break;
            case OP_JZ: test.op = OP_JNZ; break;
            default: repeat = false; break;
            }
        }
        if (!repeat) {
            int jback = emit(OP_JMP);
            patchJump(jback, condStart);
            return;
        }
        // the repeated condition keeps the loop's line for errors; what follows keeps its own
        int after = fs_->lastLine;
        markLine(line);
        for (int i = condStart; i < jf; ++i) {
            Instr in = code(i);
            fs_->proto->code.push_back(in);
        }
        int at = emit(test.op, test.a, test.b, test.c, 0);
        patchJump(at, bodyStart);
        markLine(after);
    }

    void whileStatement() {
        // The line marked by statement() for the `while` keyword, reused for the repeated test.
        int line = fs_->lastLine;
        next();
        int start = pc();
        Exp c = condition();
        int jf = condJumpFalse(c);
        int bodyStart = pc();
        beginLoop(false);
        statement();
        loopBack(start, jf, bodyStart, line);
        // The original false-jump leaves the loop; continue targets the first test and break goes
        // past the loop.
        patchToHere(jf);
        endLoop(start, pc());
    }

    void doWhileStatement() {
        next();
        // The body is compiled once with no jump in front; OP_JNZ at the end goes back to start
        // while the condition holds.
        int start = pc();
        beginLoop(false);
        statement();
        if (lex_.token == ';') next();
        expect(TK_WHILE);
        // continue goes to the condition, which still decides whether to repeat.
        int condPc = pc();
        Exp c = condition();
        int jt = condJumpTrue(c);
        patchJump(jt, start);
        endLoop(condPc, pc());
    }

    // The init part opens a scope for its locals, which lasts to the loop's end. The increment is
    // compiled in source order, then cut out of the code and placed after the body, where continue
    // lands.
    void forStatement() {
        int line = fs_->lastLine;
        next();
        expect('(');
        int saved;
        beginScope(saved);
        if (lex_.token == TK_LOCAL) {
            localStatement();
        } else if (lex_.token != ';') {
            Exp e = commaExpr();
            discard(e);
        }
        expect(';');
        fs_->freeReg = nactive();
        int condStart = pc();
        int jf = -1;
        if (lex_.token != ';') {
            Exp c = commaExpr();
            jf = condJumpFalse(c);
        }
        expect(';');
        fs_->freeReg = nactive();
        // the increment is compiled here and moved after the body
        int incStart = pc();
        if (lex_.token != ')') {
            Exp e = commaExpr();
            discard(e);
        }
        expect(')');
        fs_->freeReg = nactive();
        // The increment is cut out as one block, so offsets of jumps within it stay valid when it
        // is appended again after the body.
        std::vector<Instr> inc(fs_->proto->code.begin() + incStart, fs_->proto->code.end());
        fs_->proto->code.resize(size_t(incStart));
        beginLoop(false);
        statement();
        int contPc = pc();
        for (const Instr& in : inc) fs_->proto->code.push_back(in);
        // After the cut the body begins at incStart, which is why incStart is passed as the body
        // start.
        loopBack(condStart, jf, incStart, line);
        if (jf >= 0) patchToHere(jf);
        endLoop(contPc, pc());
        endScope(saved);
    }

    // Locals in consecutive registers: the hidden container, then the key (named "@INDEX@" when
    // only a value is given), the value and the iterator. One LOADNULL with count 3 clears key,
    // value and iterator before the loop, and their debug ranges start after it.
    void foreachStatement() {
        next();
        expect('(');
        std::string first = expectIdentifier();
        std::string keyName, valName;
        if (lex_.token == ',') {
            next();
            keyName = first;
            valName = expectIdentifier();
        } else {
            keyName = "@INDEX@";
            valName = first;
        }
        expect(TK_IN);
        Exp container = commaExpr();
        expect(')');
        int saved;
        beginScope(saved);
        int cr = exp2nextreg(container);
        // freeReg is reset to the container's register so the declarations that follow start from
        // it.
        fs_->freeReg = cr;
        declareLocal(Value(), 0, true);  // the container, not visible
        int kr = declareLocal(makeString(ss_, keyName), 0);
        declareLocal(makeString(ss_, valName), 0);
        declareLocal(makeString(ss_, "@ITERATOR@"), 0);
        emit(OP_LOADNULL, kr, 0, 0, 3);
        uint32_t start = uint32_t(pc());
        for (size_t i = fs_->actives.size() - 3; i < fs_->actives.size(); ++i) fs_->actives[i].startPc = start;
        // FOREACH and POSTFOREACH are both patched to the loop's exit; the back jump and continue
        // go to FOREACH.
        int loop = emit(OP_FOREACH, cr);
        int post = emit(OP_POSTFOREACH, cr);
        beginLoop(false);
        statement();
        int jback = emit(OP_JMP);
        patchJump(jback, loop);
        patchToHere(loop);
        patchToHere(post);
        endLoop(loop, pc());
        endScope(saved);
    }

    // The switch value sits in a hidden local. Each case emits JCMP CMP_EQ against it: jnext goes
    // to the next test when it does not match, and jfall, emitted at the end of each case body, is
    // patched past the next test so control falls through into the next body.
    void switchStatement() {
        next();
        Exp e = condition();
        expect('{');
        int saved;
        beginScope(saved);
        int r = exp2nextreg(e);
        fs_->freeReg = r;
        declareLocal(Value(), 0, true);
        beginLoop(true);
        int jnext = -1, jfall = -1;
        while (lex_.token == TK_CASE) {
            next();
            if (jnext >= 0) patchToHere(jnext);
            Exp v = expression();
            expect(':');
            int vr = exp2anyreg(v);
            freeExp(v);
            jnext = emit(OP_JCMP, CMP_EQ, r, vr);
            if (jfall >= 0) patchToHere(jfall);
            int caseScope;
            beginScope(caseScope);
            statements();
            endScope(caseScope);
            jfall = emit(OP_JMP);
        }
        if (lex_.token == TK_DEFAULT) {
            next();
            expect(':');
            if (jnext >= 0) patchToHere(jnext);
            jnext = -1;
            if (jfall >= 0) patchToHere(jfall);
            jfall = -1;
            int caseScope;
            beginScope(caseScope);
            statements();
            endScope(caseScope);
        }
        expect('}');
        if (jnext >= 0) patchToHere(jnext);
        if (jfall >= 0) patchToHere(jfall);
        // Break goes past the switch. No continue jump is ever recorded here, since jumpOut skips
        // switches for continue.
        endLoop(pc(), pc());
        endScope(saved);
    }

    // The name is declared only after its value is in place, so `local x = x` reads the earlier x.
    // `local function f` likewise declares f after its closure is loaded.
    void localStatement() {
        next();
        if (lex_.token == TK_FUNCTION) {
            next();
            std::string name = expectIdentifier();
            Value nameVal = makeString(ss_, name);
            Exp f = functionExp(nameVal, false);
            exp2nextreg(f);
            fs_->freeReg = nactive();
            declareLocal(nameVal, uint32_t(pc()));
            return;
        }
        for (;;) {
            std::string name = expectIdentifier();
            Value nameVal = makeString(ss_, name);
            if (lex_.token == '=') {
                next();
                Exp e = expression();
                int target = nactive();
                freeExp(e);
                // The target register is the next local slot; it is reserved before the value is
                // moved in.
                fs_->freeReg = target;
                reserve();
                exp2reg(e, target);
            } else {
                int target = nactive();
                fs_->freeReg = target;
                reserve();
                // A local without an initializer starts as null.
                emit(OP_LOADNULL, target, 0, 0, 1);
            }
            fs_->freeReg = nactive();
            declareLocal(nameVal, uint32_t(pc()));
            if (lex_.token != ',') break;
            next();
        }
    }

    void returnStatement() {
        next();
        if (isEndOfStatement()) {
            emit(OP_RETURN, 0, 0);
            return;
        }
        Exp e = commaExpr();
        // a call in return position reuses the frame (not in the main chunk, like the reference)
        if (e.k == EK::Reloc && code(e.key).op == OP_CALL && e.key == pc() - 1 && fs_->traps == 0 &&
            !fs_->proto->generator && fs_->parent) {
            code(e.key).op = OP_TAILCALL;
            return;
        }
        int r = exp2anyreg(e);
        emit(OP_RETURN, r, 1);
        freeExp(e);
    }

    void yieldStatement() {
        next();
        // Marks the function as a generator, which returnStatement checks before emitting a tail
        // call.
        fs_->proto->generator = true;
        if (isEndOfStatement()) {
            emit(OP_YIELD, 0, 0);
            return;
        }
        Exp e = commaExpr();
        int r = exp2anyreg(e);
        emit(OP_YIELD, r, 1);
        freeExp(e);
    }

    // Used by break and continue. Pops the traps opened since the target construct began and
    // closes captured locals declared inside it, then records a jump for endLoop to patch.
    // Example: a break inside two nested trys in a loop emits POPTRAP with x 2 first.
    void jumpOut(bool isContinue) {
        // find the target construct: continue skips switches
        int idx = int(fs_->breakables.size()) - 1;
        if (isContinue)
            while (idx >= 0 && fs_->breakables[size_t(idx)].isSwitch) --idx;
        if (idx < 0)
            error(isContinue ? "'continue' has to be in a loop block" : "'break' has to be in a loop block");
        Breakable& b = fs_->breakables[size_t(idx)];
        int ntraps = fs_->traps - b.traps;
        if (ntraps > 0) emit(OP_POPTRAP, 0, 0, 0, ntraps);
        if (anyCaptured(b.nlocals)) emit(OP_CLOSE, b.nlocals);
        int j = emit(OP_JMP);
        if (isContinue)
            b.continues.push_back(j);
        else
            b.breaks.push_back(j);
    }
    void breakStatement() {
        next();
        jumpOut(false);
    }
    void continueStatement() {
        next();
        jumpOut(true);
    }

    // `function a::b::c()` indexes each segment through a register, starting from a field of
    // `this`, and creates the last segment with NEWSLOTK.
    void functionStatement() {
        next();
        std::string name = expectIdentifier();
        Value nameVal = makeString(ss_, name);
        Exp target = Exp::make(EK::FieldK, 0, literal(nameVal));
        while (lex_.token == TK_DOUBLE_COLON) {
            next();
            int r = exp2nextreg(target);
            name = expectIdentifier();
            nameVal = makeString(ss_, name);
            target = Exp::make(EK::FieldK, r, literal(nameVal));
        }
        Exp f = functionExp(nameVal, false);
        int vr = exp2nextreg(f);
        emit(OP_NEWSLOTK, target.reg, vr, 0, target.key);
    }

    // The name must be a field, such as `class Foo` (a slot of `this`) or `class a.b`; the
    // finished class is stored with a new-slot instruction.
    void classStatement() {
        next();
        Exp target = postfix();
        if (target.k != EK::Field && target.k != EK::FieldK) {
            if (target.k == EK::Local)
                error("cannot create a class in a local with the syntax(class <local>)");
            error("invalid class name");
        }
        // evaluate the base class (if any) into a fresh register
        int r;
        bool hasBase = false;
        if (lex_.token == TK_EXTENDS) {
            next();
            Exp b = postfix();
            r = exp2nextreg(b);
            hasBase = true;
        } else {
            r = reserve();
        }
        Exp cls = classBody(r, hasBase);
        if (target.k == EK::FieldK)
            emit(OP_NEWSLOTK, target.reg, cls.reg, 0, target.key);
        else
            emit(OP_NEWSLOT, target.reg, target.key, cls.reg);
    }

    // Reads one literal for const and enum values; a leading '-' is allowed only before numbers,
    // and integer negation wraps through uint64_t.
    Value scalarConstant() {
        Value v;
        switch (lex_.token) {
        case TK_INTEGER: v = Value(lex_.ival); break;
        case TK_FLOAT: v = Value(lex_.fval); break;
        case TK_STRING_LITERAL: v = makeString(ss_, lex_.str); break;
        case TK_TRUE:
        case TK_FALSE: v = Value(lex_.token == TK_TRUE); break;
        case '-':
            next();
            if (lex_.token == TK_INTEGER)
                v = Value(Integer(0 - uint64_t(lex_.ival)));
            else if (lex_.token == TK_FLOAT)
                v = Value(-lex_.fval);
            else
                error("scalar expected : integer, float");
            break;
        default: error("scalar expected : integer, float, or string");
        }
        next();
        return v;
    }

    // The enum is built as a table at compile time, with no code emitted; identifier() resolves
    // its members. Members without '=' take a counter that starts at 0 and advances only for them:
    // `enum {A, B = 10, C}` gives A 0, B 10, C 1.
    void enumStatement() {
        next();
        std::string name = expectIdentifier();
        expect('{');
        Table* t = ss_->newTable();
        Value tv(t);
        Integer counter = 0;
        while (lex_.token != '}') {
            std::string key = expectIdentifier();
            Value val;
            if (lex_.token == '=') {
                next();
                val = scalarConstant();
            } else {
                val = Value(counter++);
            }
            t->newSlot(makeString(ss_, key), val);
            if (lex_.token == ',') next();
        }
        next();
        // The enum is registered only when the constants table exists.
        if (ss_->consts.type == ObjectType::Table) ss_->consts.t->newSlot(makeString(ss_, name), tv);
    }

    void constStatement() {
        next();
        std::string name = expectIdentifier();
        expect('=');
        // Stored only when the constants table exists; later uses of the name are replaced by the
        // value.
        Value v = scalarConstant();
        if (ss_->consts.type == ObjectType::Table) ss_->consts.t->newSlot(makeString(ss_, name), v);
    }

    // PUSHTRAP's x is patched to the start of the catch block, and its a to the register of the
    // catch variable. traps is raised during the body so jumpOut pops the trap and return avoids a
    // tail call.
    void tryStatement() {
        next();
        int trapPc = emit(OP_PUSHTRAP, nactive());
        fs_->traps++;
        statement();
        fs_->traps--;
        // A normal exit pops the one trap and jumps over the catch block.
        emit(OP_POPTRAP, 0, 0, 0, 1);
        int jend = emit(OP_JMP);
        patchToHere(trapPc);
        expect(TK_CATCH);
        expect('(');
        std::string name = expectIdentifier();
        expect(')');
        int saved;
        beginScope(saved);
        int r = declareLocal(makeString(ss_, name), uint32_t(pc()));
        code(trapPc).a = uint8_t(r);
        statement();
        endScope(saved);
        patchToHere(jend);
    }

    // Provides string creation, new prototypes and tables, the constants table and the debugInfo
    // switch.
    SharedState* ss_;
    Lexer lex_;
    Value source_;
    // Function being compiled; every emit and register operation acts on it.
    FuncState* fs_ = nullptr;
    int prevTok_ = 0;
    // Current nesting counted by DepthGuard.
    int depth_ = 0;
    std::string errMsg_;
    Integer errLine_ = 0, errCol_ = 0;
};

}  // namespace

// Compiles a source buffer; on success proto holds the main function's prototype, otherwise err
// has the message and position and false is returned.
bool compileSource(VM* vm, const char* src, size_t len, const char* sourceName, Value& proto,
                   CompileError& err) {
    Compiler c(vm, src, len, sourceName);
    return c.run(proto, err);
}

}  // namespace Squirrel
