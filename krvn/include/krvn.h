/*
 * krvn.h -- C interface of the krvn optimizer library and of its nonlinear
 * companion solver KNLP.
 *
 * Every function returns an int: 0 on success, a KRVN_ERR_* code otherwise
 * (KNLPgetccoef additionally returns 1 when its text was truncated).  The text
 * of the last failure is kept per problem pair (KRVNgetlasterror,
 * KNLPgetlasterror), per branching object (KRVN_bo_getlasterror) and for the
 * environment (KRVN_ge_getlasterror).
 *
 * Conventions used throughout:
 *  - Functions ending in "64" take 64-bit offsets and entry counts.
 *  - Functions ending in "_witharraysizes" take, directly after every array
 *    argument, an int64_t holding the number of elements of that array (its
 *    length for inputs, its capacity for outputs).
 *  - Ranges first..last are inclusive; first = last + 1 is an empty range.
 *  - Getters of variable-length data follow a two-call protocol: a first call
 *    with NULL arrays and zero capacities reports the counts, a second call
 *    with arrays of that size fills them.
 *  - |value| >= KRVN_INFINITY is infinite.
 */
#ifndef KRVN_H
#define KRVN_H

/* The declarations below are laid out by hand (aligned tables of ids). */
/* clang-format off */

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define KRVN_API __attribute__((visibility("default")))
#else
#define KRVN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ============================================================================================== */
/* Handles and value types                                                                        */
/* ============================================================================================== */

/** Optimizer problem (also worker copies and multistart job copies handed to callbacks). */
typedef struct krvn_problem *KRVNprob;
/** Nonlinear companion, bound for life to one KRVNprob. */
typedef struct knlp_problem *KNLPprob;
/** Branching object: how to split the current node of a branch-and-bound search. */
typedef struct krvn_branchobject *KRVNbranchobject;
/** Handle of one cut in a problem's cut pool. */
typedef struct krvn_cut *KRVNcut;
/** Tagged value filled by the column/row information queries (tag: KRVN_ALLTYPE_*). */
typedef struct {
    union {
        int i;
        double d;
    } value;
    int tag;
} KRVNalltype;

#define KRVN_ALLTYPE_NONE 0
#define KRVN_ALLTYPE_INT 1
#define KRVN_ALLTYPE_DOUBLE 2

/* ============================================================================================== */
/* Result codes                                                                                   */
/* ============================================================================================== */

#define KRVN_OK 0               /* success */
#define KRVN_ERR_INVALID 1      /* invalid argument: index, size, offset, letter, token, handle */
#define KRVN_ERR_STATE 2        /* wrong state: no solution or basis, not in a callback, ... */
#define KRVN_ERR_FILE 3         /* file cannot be opened, read, written or parsed */
#define KRVN_ERR_NOMEMORY 4     /* out of memory */
#define KRVN_ERR_UNSUPPORTED 5  /* not supported */
#define KRVN_ERR_NUMERICAL 6    /* numerical failure */
#define KRVN_ERR_INTERNAL 7     /* internal error */
#define KRVN_ERR_BUSY 1056      /* the object is in use by a running operation of another thread */

/* ============================================================================================== */
/* Buffer sizes of the getters that take no size argument                                         */
/* ============================================================================================== */

#define KRVN_LASTERROR_BYTES 512   /* KRVNgetlasterror, KNLPgetlasterror: <= 511 bytes + NUL */
#define KRVN_VERSION_BYTES 17      /* KRVNgetversion: <= 16 bytes + NUL */
#define KRVN_BANNER_BYTES 513      /* KRVNgetbanner: <= 512 bytes + NUL */
#define KRVN_STRCONTROL_BYTES 1024 /* KRVNgetstrcontrol, KNLPgetstrcontrol: <= 1023 bytes + NUL */
#define KRVN_PROBNAME_BYTES 1026   /* KRVNgetprobname: names are at most 1024 bytes */
#define KRVN_MAXPROBNAMELEN 1024   /* longest problem name in bytes */
#define KRVN_MAXNAMELEN 1023       /* longest entity name in bytes */

/* ============================================================================================== */
/* Letters and small codes                                                                        */
/* ============================================================================================== */

#define KRVN_INFINITY 1e20

/* Row types */
#define KRVN_ROW_FREE 'N'
#define KRVN_ROW_LE 'L'
#define KRVN_ROW_GE 'G'
#define KRVN_ROW_EQ 'E'
#define KRVN_ROW_RANGE 'R'

/* Column types */
#define KRVN_COL_CONTINUOUS 'C'
#define KRVN_COL_BINARY 'B'
#define KRVN_COL_INTEGER 'I'
#define KRVN_COL_SEMICONTINUOUS 'S'
#define KRVN_COL_SEMIINTEGER 'R'
#define KRVN_COL_PARTIALINTEGER 'P'

/* Bound types */
#define KRVN_BOUND_LOWER 'L'
#define KRVN_BOUND_UPPER 'U'
#define KRVN_BOUND_BOTH 'B'

/* Special ordered set types */
#define KRVN_SET_SOS1 '1'
#define KRVN_SET_SOS2 '2'

/* Branching directions of directives (KRVNloaddirs, KRVNgetdirs) */
#define KRVN_DIR_UP 'U'
#define KRVN_DIR_DOWN 'D'
#define KRVN_DIR_NONE 'N'
/* Directions of KRVNloadbranchdirs */
#define KRVN_BRANCHDIR_DOWN 0
#define KRVN_BRANCHDIR_UP 1

/* Objective sense */
#define KRVN_OBJ_MINIMIZE 1
#define KRVN_OBJ_MAXIMIZE (-1)

/* Indicator complement */
#define KRVN_INDICATOR_ON_ONE 1
#define KRVN_INDICATOR_ON_ZERO (-1)
#define KRVN_INDICATOR_NONE 0

/* Basis status codes. A row's status is that of its slack or surplus, 0 when the row is at its
   rhs: nonbasic 'L', 'G' and 'E' rows read 0, an 'R' row 0 at its rhs and 2 at rhs - range. */
#define KRVN_BASIS_AT_LOWER 0
#define KRVN_BASIS_BASIC 1
#define KRVN_BASIS_AT_UPPER 2
#define KRVN_BASIS_SUPERBASIC 3

/* Message types (msgtype of message callbacks and handlers) */
#define KRVN_MSG_FLUSH (-1)
#define KRVN_MSG_INFO 1
#define KRVN_MSG_WARNING 3
#define KRVN_MSG_ERROR 4

/* Flag words of KRVNgetcalist / KRVNgetcalist_d */
#define KRVN_CALIST_INT 1
#define KRVN_CALIST_DOUBLE 2
#define KRVN_CALIST_STRING 4
#define KRVN_CALIST_CONTROL 32

/* Flag word of KNLPcontrolcode */
#define KRVN_NLPCODE_INT 1
#define KRVN_NLPCODE_DOUBLE 2
#define KRVN_NLPCODE_STRING 4
#define KRVN_NLPCODE_CONTROL 16
#define KRVN_NLPCODE_TYPED 1024

/* Bits of attribute KRVN_ATTR_PRESOLVESTATE */
#define KRVN_PRESOLVESTATE_LOADED 1
#define KRVN_PRESOLVESTATE_PRESOLVED 2
#define KRVN_PRESOLVESTATE_RUNNING 4

/* Bits of attribute KRVN_ATTR_KNLP_STATUS */
#define KRVN_NLPSTATE_CONSTRUCTED 1
#define KRVN_NLPSTATE_PRESOLVED 0x20000000

/* Row flags (KRVNgetrowflags_witharraysizes) */
#define KRVN_ROWFLAG_MODELCUT 1
#define KRVN_ROWFLAG_DELAYED 2

/* Nonlinear row status bit marking the objective transfer row */
#define KRVN_NLPROWSTATUS_TRANSFER 0x800

/* Bits of the vartype word of SLP variable records */
#define KRVN_SLPVAR_HASDELTA 2
#define KRVN_SLPVAR_HASINITIAL 4
#define KRVN_SLPVAR_RESERVED 16384

/* Finite-difference step types (KNLPchgdeltatype, KRVNslpchgdeltatype_witharraysizes) */
#define KRVN_DELTA_DEFAULT 0
#define KRVN_DELTA_ABSOLUTE 1
#define KRVN_DELTA_RELATIVE 2

/* Cut selection: interp argument of the cut functions */
#define KRVN_CUTSEL_ALL (-1)
#define KRVN_CUTSEL_EQUAL 1
#define KRVN_CUTSEL_ANYBIT 2
#define KRVN_CUTSEL_ALLBITS 3

/* Column information types of KNLPgetcolinfo / KRVNslpgetcolinfo */
#define KRVN_COLINFO_VALUE 1
#define KRVN_COLINFO_INITIAL 2
#define KRVN_COLINFO_STEPBOUND 3
#define KRVN_COLINFO_DELTATYPE 4
#define KRVN_COLINFO_DELTA 5
#define KRVN_COLINFO_DETROW 6
#define KRVN_COLINFO_CASCADELIMIT 7

/* Row information types of KNLPgetrowinfo / KRVNslpgetrowinfo */
#define KRVN_ROWINFO_ACTIVITY 1
#define KRVN_ROWINFO_SLACK 2
#define KRVN_ROWINFO_WEIGHT 3
#define KRVN_ROWINFO_STATUS 4
#define KRVN_ROWINFO_NONLINEAR 5
#define KRVN_ROWINFO_PENALTY 6

/* User function kinds of KNLPadduserfunction */
#define KRVN_USERFUNC_VALUE 2
#define KRVN_USERFUNC_DERIVATIVES 5

/* Status of KRVNiisfirst / KRVNiisnext */
#define KRVN_IISSEARCH_FOUND 0
#define KRVN_IISSEARCH_NONE 1
#define KRVN_IISSEARCH_FAILED 2

/* Status of the infeasibility repair functions: INFEASIBLE only when proven; STOPPED also when
 * a local solve of non-convex content found no point of the relaxed problem (no point found) */
#define KRVN_REPAIR_SOLVED 0
#define KRVN_REPAIR_INFEASIBLE 1
#define KRVN_REPAIR_UNBOUNDED 2
#define KRVN_REPAIR_PHASE2_FAILED 3
#define KRVN_REPAIR_STOPPED 4

/* Status reported for user solutions (usersolnotify callback) */
#define KRVN_USERSOL_ACCEPTED 0
#define KRVN_USERSOL_INFEASIBLE 1
#define KRVN_USERSOL_REJECTED 2
#define KRVN_USERSOL_PARTIAL 3

/* Multistart presets */
#define KRVN_MSPRESET_RANDOM 0
#define KRVN_MSPRESET_RANDOM_NONLINEAR 1
#define KRVN_MSPRESET_LATIN_HYPERCUBE 2
#define KRVN_MSPRESET_CONTROLS 3
#define KRVN_MSPRESET_RANDOM_AND_CONTROLS 4

/* ============================================================================================== */
/* Formula tokens                                                                                 */
/* ============================================================================================== */

/* Token types */
#define KRVN_TOK_END 0
#define KRVN_TOK_CONSTANT 1
#define KRVN_TOK_COLUMN 10
#define KRVN_TOK_USERFUNCTION 11
#define KRVN_TOK_FUNCTION 12
#define KRVN_TOK_LEFTBRACKET 21
#define KRVN_TOK_ARGUMENTMARKER 22 /* right bracket in infix */
#define KRVN_TOK_RIGHTBRACKET 22
#define KRVN_TOK_DELIMITER 23
#define KRVN_TOK_OPERATOR 31

/* Operators (value of KRVN_TOK_OPERATOR tokens) */
#define KRVN_OP_UMINUS 1
#define KRVN_OP_POWER 2
#define KRVN_OP_MULTIPLY 3
#define KRVN_OP_DIVIDE 4
#define KRVN_OP_PLUS 5
#define KRVN_OP_MINUS 6

/* Built-in functions (value of KRVN_TOK_FUNCTION tokens) */
#define KRVN_FN_LOG10 14
#define KRVN_FN_LN 15
#define KRVN_FN_EXP 16
#define KRVN_FN_ABS 17
#define KRVN_FN_SQRT 18
#define KRVN_FN_SIN 27
#define KRVN_FN_COS 28
#define KRVN_FN_TAN 29
#define KRVN_FN_ARCSIN 30
#define KRVN_FN_ARCCOS 31
#define KRVN_FN_ARCTAN 32
#define KRVN_FN_MIN 33
#define KRVN_FN_MAX 34
#define KRVN_FN_PWL 35
#define KRVN_FN_SUM 36
#define KRVN_FN_PROD 37
#define KRVN_FN_SIGN 46
#define KRVN_FN_ERF 49
#define KRVN_FN_ERFC 50

/* ============================================================================================== */
/* Status and value enumerations                                                                  */
/* ============================================================================================== */

/* SolveStatus */
#define KRVN_SOLVESTATUS_UNSTARTED 0
#define KRVN_SOLVESTATUS_STOPPED 1
#define KRVN_SOLVESTATUS_FAILED 2
#define KRVN_SOLVESTATUS_COMPLETED 3

/* SolStatus */
#define KRVN_SOLSTATUS_NOTFOUND 0
#define KRVN_SOLSTATUS_OPTIMAL 1
#define KRVN_SOLSTATUS_FEASIBLE 2
#define KRVN_SOLSTATUS_INFEASIBLE 3
#define KRVN_SOLSTATUS_UNBOUNDED 4

/* LPStatus */
#define KRVN_LPSTATUS_UNSTARTED 0
#define KRVN_LPSTATUS_OPTIMAL 1
#define KRVN_LPSTATUS_INFEAS 2
#define KRVN_LPSTATUS_CUTOFF 3
#define KRVN_LPSTATUS_UNFINISHED 4
#define KRVN_LPSTATUS_UNBOUNDED 5
#define KRVN_LPSTATUS_CUTOFF_IN_DUAL 6
#define KRVN_LPSTATUS_UNSOLVED 7
#define KRVN_LPSTATUS_NONCONVEX 8

/* MIPStatus */
#define KRVN_MIPSTATUS_NOT_LOADED 0
#define KRVN_MIPSTATUS_LP_NOT_OPTIMAL 1
#define KRVN_MIPSTATUS_LP_OPTIMAL 2
#define KRVN_MIPSTATUS_NO_SOL_FOUND 3
#define KRVN_MIPSTATUS_SOLUTION 4
#define KRVN_MIPSTATUS_INFEAS 5
#define KRVN_MIPSTATUS_OPTIMAL 6
#define KRVN_MIPSTATUS_UNBOUNDED 7

/* Status of the last nonlinear solve (attribute KRVN_ATTR_KNLP_NLPSTATUS) */
#define KRVN_NLPSTATUS_UNSTARTED 0
#define KRVN_NLPSTATUS_SOLUTION 1
#define KRVN_NLPSTATUS_GLOBAL_OPTIMAL 2
#define KRVN_NLPSTATUS_LOCALLY_INFEASIBLE 3
#define KRVN_NLPSTATUS_INFEASIBLE 4
#define KRVN_NLPSTATUS_UNBOUNDED 5
#define KRVN_NLPSTATUS_UNFINISHED 6

/* OptimizeType */
#define KRVN_OPTIMIZETYPE_NONE (-1)
#define KRVN_OPTIMIZETYPE_LP 0
#define KRVN_OPTIMIZETYPE_MIP 1
#define KRVN_OPTIMIZETYPE_NLP 2

/* IISSolStatus */
#define KRVN_IISSOLSTATUS_UNSTARTED 0
#define KRVN_IISSOLSTATUS_FEASIBLE 1
#define KRVN_IISSOLSTATUS_COMPLETED 2
#define KRVN_IISSOLSTATUS_UNFINISHED 3

/* StopType */
#define KRVN_STOPTYPE_NONE 0
#define KRVN_STOPTYPE_TIMELIMIT 1
#define KRVN_STOPTYPE_CTRLC 2
#define KRVN_STOPTYPE_NODELIMIT 3
#define KRVN_STOPTYPE_ITERLIMIT 4
#define KRVN_STOPTYPE_MIPGAP 5
#define KRVN_STOPTYPE_SOLLIMIT 6
#define KRVN_STOPTYPE_CALLBACK_FAILURE 7
#define KRVN_STOPTYPE_MEMORY_ERROR 8
#define KRVN_STOPTYPE_USER 9

/* GenConsType */
#define KRVN_GENCONSTYPE_MAX 0
#define KRVN_GENCONSTYPE_MIN 1
#define KRVN_GENCONSTYPE_AND 2
#define KRVN_GENCONSTYPE_OR 3
#define KRVN_GENCONSTYPE_ABS 4

/* ParameterType */
#define KRVN_PARAMETERTYPE_NOTDEFINED 0
#define KRVN_PARAMETERTYPE_INT 1
#define KRVN_PARAMETERTYPE_INT64 2
#define KRVN_PARAMETERTYPE_DOUBLE 3
#define KRVN_PARAMETERTYPE_STRING 4

/* AllowCompute */
#define KRVN_ALLOWCOMPUTE_DEFAULT (-1)
#define KRVN_ALLOWCOMPUTE_NO 0
#define KRVN_ALLOWCOMPUTE_YES 1

/* Namespaces */
#define KRVN_NAMESPACES_ROW 1
#define KRVN_NAMESPACES_COLUMN 2
#define KRVN_NAMESPACES_SET 3
#define KRVN_NAMESPACES_PWLCONS 4
#define KRVN_NAMESPACES_GENCONS 5
#define KRVN_NAMESPACES_OBJECTIVE 6
#define KRVN_NAMESPACES_USERFUNC 7
#define KRVN_NAMESPACES_INTERNALFUNC 8

/* SolInfo */
#define KRVN_SOLINFO_ABS_PRIMAL_INFEAS 0
#define KRVN_SOLINFO_REL_PRIMAL_INFEAS 1
#define KRVN_SOLINFO_ABS_DUAL_INFEAS 2
#define KRVN_SOLINFO_REL_DUAL_INFEAS 3
#define KRVN_SOLINFO_MAX_MIP_FRACTIONAL 4

/* Presolve */
#define KRVN_PRESOLVE_NONE 0
#define KRVN_PRESOLVE_DEFAULT 1

/* Pricing */
#define KRVN_PRICING_PARTIAL (-1)
#define KRVN_PRICING_DEFAULT 0
#define KRVN_PRICING_DEVEX 1
#define KRVN_PRICING_STEEPEST_EDGE 2

/* DefaultAlg */
#define KRVN_DEFAULTALG_AUTOMATIC 1
#define KRVN_DEFAULTALG_DUAL 2
#define KRVN_DEFAULTALG_PRIMAL 3
#define KRVN_DEFAULTALG_BARRIER 4

/* VariableSelection */
#define KRVN_VARIABLESELECTION_MOST_FRACTIONAL 1
#define KRVN_VARIABLESELECTION_FIRST_FRACTIONAL 2
#define KRVN_VARIABLESELECTION_PSEUDO_COST 3

/* NodeSelectionCriteria */
#define KRVN_NODESELECTIONCRITERIA_DIVE_THEN_BEST 1
#define KRVN_NODESELECTIONCRITERIA_BEST_FIRST 2
#define KRVN_NODESELECTIONCRITERIA_DEPTH_FIRST 3

/* BacktrackAlg */
#define KRVN_BACKTRACKALG_BEST_ESTIMATE 1
#define KRVN_BACKTRACKALG_BEST_BOUND 2
#define KRVN_BACKTRACKALG_DEEPEST_NODE 3

/* OutputDetail */
#define KRVN_OUTPUTDETAIL_NO_OUTPUT 0
#define KRVN_OUTPUTDETAIL_FULL_OUTPUT 1

/* AlwaysNeverAutomatic */
#define KRVN_ALWAYSNEVERAUTOMATIC_AUTOMATIC (-1)
#define KRVN_ALWAYSNEVERAUTOMATIC_NEVER 0
#define KRVN_ALWAYSNEVERAUTOMATIC_ALWAYS 1

/* CholeskyAlgorithm */
#define KRVN_CHOLESKYALGORITHM_AUTOMATIC (-1)
#define KRVN_CHOLESKYALGORITHM_PULL 0
#define KRVN_CHOLESKYALGORITHM_PUSH 1

/* BarOrder */
#define KRVN_BARORDER_DEFAULT 0
#define KRVN_BARORDER_MIN_DEGREE 1
#define KRVN_BARORDER_MIN_LOCAL_FILL 2
#define KRVN_BARORDER_NESTED_DISSECTION 3

/* OnOff */
#define KRVN_ONOFF_OFF 0
#define KRVN_ONOFF_ON 1

/* CutStrategy */
#define KRVN_CUTSTRATEGY_DEFAULT (-1)
#define KRVN_CUTSTRATEGY_NONE 0
#define KRVN_CUTSTRATEGY_CONSERVATIVE 1
#define KRVN_CUTSTRATEGY_MODERATE 2
#define KRVN_CUTSTRATEGY_AGGRESSIVE 3

/* DualGradient */
#define KRVN_DUALGRADIENT_AUTOMATIC (-1)
#define KRVN_DUALGRADIENT_DEVEX 0
#define KRVN_DUALGRADIENT_STEEPEST_EDGE 1

/* BranchChoice */
#define KRVN_BRANCHCHOICE_DOWN_FIRST 0
#define KRVN_BRANCHCHOICE_UP_FIRST 1
#define KRVN_BRANCHCHOICE_AUTOMATIC 2

/* DualStrategy */
#define KRVN_DUALSTRATEGY_REMOVE_INFEAS_WITH_PRIMAL 1
#define KRVN_DUALSTRATEGY_REMOVE_INFEAS_WITH_DUAL 2
#define KRVN_DUALSTRATEGY_STOP_EARLY 4

/* FeasibilityPump */
#define KRVN_FEASIBILITYPUMP_NEVER 0
#define KRVN_FEASIBILITYPUMP_ALWAYS 1
#define KRVN_FEASIBILITYPUMP_LAST_RESORT 2

/* PresolveCoefElim */
#define KRVN_PRESOLVECOEFELIM_DISABLED 0
#define KRVN_PRESOLVECOEFELIM_AGGRESSIVE 1
#define KRVN_PRESOLVECOEFELIM_CAUTIOUS 2

/* PresolveDomColumn */
#define KRVN_PRESOLVEDOMCOLUMN_AUTOMATIC (-1)
#define KRVN_PRESOLVEDOMCOLUMN_DISABLED 0
#define KRVN_PRESOLVEDOMCOLUMN_CAUTIOUS 1
#define KRVN_PRESOLVEDOMCOLUMN_AGGRESSIVE 2

/* HeuristicSearchSelect */
#define KRVN_HEURISTICSEARCHSELECT_LOCAL_SEARCH 1
#define KRVN_HEURISTICSEARCHSELECT_ROUNDING 2
#define KRVN_HEURISTICSEARCHSELECT_DIVING 4
#define KRVN_HEURISTICSEARCHSELECT_PROXIMITY 8
#define KRVN_HEURISTICSEARCHSELECT_RINS 16
#define KRVN_HEURISTICSEARCHSELECT_RELAXATION 32
#define KRVN_HEURISTICSEARCHSELECT_FEASIBILITY 64
#define KRVN_HEURISTICSEARCHSELECT_CROSSOVER 128

/* PreProbing */
#define KRVN_PREPROBING_AUTOMATIC (-1)
#define KRVN_PREPROBING_DISABLED 0
#define KRVN_PREPROBING_LIGHT 1
#define KRVN_PREPROBING_FULL 2
#define KRVN_PREPROBING_FULL_AND_REPEAT 3

/* PrimalUnshift */
#define KRVN_PRIMALUNSHIFT_ALLOW_DUAL_UNSHIFT 0
#define KRVN_PRIMALUNSHIFT_NO_DUAL_UNSHIFT 1

/* RepairIndefiniteQuadratic */
#define KRVN_REPAIRINDEFINITEQUADRATIC_ALLOW 0
#define KRVN_REPAIRINDEFINITEQUADRATIC_REJECT 1

/* PresolveDomRow */
#define KRVN_PRESOLVEDOMROW_AUTOMATIC (-1)
#define KRVN_PRESOLVEDOMROW_DISABLED 0
#define KRVN_PRESOLVEDOMROW_CAUTIOUS 1
#define KRVN_PRESOLVEDOMROW_MEDIUM 2
#define KRVN_PRESOLVEDOMROW_AGGRESSIVE 3

/* BarPresolveOps */
#define KRVN_BARPRESOLVEOPS_EXTRA_ELIMINATION 1
#define KRVN_BARPRESOLVEOPS_DENSE_COLUMNS 2
#define KRVN_BARPRESOLVEOPS_FREE_SPLIT 4

/* MipRestart */
#define KRVN_MIPRESTART_DEFAULT (-1)
#define KRVN_MIPRESTART_OFF 0
#define KRVN_MIPRESTART_MODERATE 1
#define KRVN_MIPRESTART_AGGRESSIVE 2

/* TunerMode */
#define KRVN_TUNERMODE_DEFAULT (-1)
#define KRVN_TUNERMODE_OFF 0
#define KRVN_TUNERMODE_ON 1

/* TunerMethod */
#define KRVN_TUNERMETHOD_AUTOMATIC (-1)
#define KRVN_TUNERMETHOD_LP 0
#define KRVN_TUNERMETHOD_MIP 1
#define KRVN_TUNERMETHOD_NLP 2

/* TunerTarget */
#define KRVN_TUNERTARGET_AUTOMATIC (-1)
#define KRVN_TUNERTARGET_TIME 0
#define KRVN_TUNERTARGET_GAP 1
#define KRVN_TUNERTARGET_OBJECTIVE 2
#define KRVN_TUNERTARGET_NODES 3
#define KRVN_TUNERTARGET_BOUND 4

/* TunerHistory */
#define KRVN_TUNERHISTORY_IGNORE 0
#define KRVN_TUNERHISTORY_APPEND 1
#define KRVN_TUNERHISTORY_REUSE 2

/* LPFlags */
#define KRVN_LPFLAGS_DUAL 1
#define KRVN_LPFLAGS_PRIMAL 2
#define KRVN_LPFLAGS_BARRIER 4
#define KRVN_LPFLAGS_NETWORK 8

/* ComputeLog */
#define KRVN_COMPUTELOG_NEVER 0
#define KRVN_COMPUTELOG_REALTIME 1
#define KRVN_COMPUTELOG_ON_COMPLETION 2
#define KRVN_COMPUTELOG_ON_ERROR 3

/* MultiObjOps */
#define KRVN_MULTIOBJOPS_ENABLED 1
#define KRVN_MULTIOBJOPS_PRESOLVE 2
#define KRVN_MULTIOBJOPS_RCFIXING 4

/* IISOps */
#define KRVN_IISOPS_BOUNDS 1
#define KRVN_IISOPS_ROWS 2
#define KRVN_IISOPS_INTEGRALITY 16
/* Integrality under its former value, still taken. */
#define KRVN_IISOPS_INTEGRALITY_OLD 4

/* BARHGOps */
#define KRVN_BARHGOPS_ASYMMETRIC_AVG 1
#define KRVN_BARHGOPS_START_L1 2
#define KRVN_BARHGOPS_START_L2 4
#define KRVN_BARHGOPS_START_LINF 8

/* SDPCutStrategy */
#define KRVN_SDPCUTSTRATEGY_DEFAULT (-1)
#define KRVN_SDPCUTSTRATEGY_NONE 0
#define KRVN_SDPCUTSTRATEGY_CONSERVATIVE 1

/* BarHGPrecision */
#define KRVN_BARHGPRECISION_DEFAULT 0
#define KRVN_BARHGPRECISION_LOW 1
#define KRVN_BARHGPRECISION_HIGH 2

/* MIPStopStage */
#define KRVN_MIPSTOPSTAGE_NONE 0
#define KRVN_MIPSTOPSTAGE_ROOT 1
#define KRVN_MIPSTOPSTAGE_TREE 2
#define KRVN_MIPSTOPSTAGE_FIRST_SOLUTION 3

/* ============================================================================================== */
/* Attribute ids                                                                                  */
/* ============================================================================================== */

#define KRVN_ATTR_ROWS               1001   /* int: rows of the current matrix */
#define KRVN_ATTR_SETS               1004   /* int: special ordered sets */
#define KRVN_ATTR_SETMEMBERS         1005   /* int64: members of all sets */
#define KRVN_ATTR_LPSTATUS           1010   /* int: LPStatus of the last LP/relaxation solve */
#define KRVN_ATTR_MIPSTATUS          1011   /* int: MIPStatus of the last MIP solve */
#define KRVN_ATTR_COLS               1018   /* int: columns of the current matrix */
#define KRVN_ATTR_SPAREROWS          1019   /* int: 0 always */
#define KRVN_ATTR_PRESOLVESTATE      1026   /* int: presolve state bits (KRVN_PRESOLVESTATE_*) */
/* int: longest current name in units of 8 bytes, at least 1 */
#define KRVN_ATTR_NAMELENGTH         1028
/* int: quadratic entries of objective 0 (upper triangle) */
#define KRVN_ATTR_QELEMS             1030
#define KRVN_ATTR_MIPENTS            1032   /* int64: non-continuous columns */
#define KRVN_ATTR_SOLSTATUS          1053   /* int: SolStatus of the last solve */
#define KRVN_ATTR_ORIGINALROWS       1124   /* int: rows as loaded */
/* int64: rows covered by KRVNnlpcalcslacks_witharraysizes */
#define KRVN_ATTR_SLACKROWS          1141
#define KRVN_ATTR_PROBNAMELENGTH     1158   /* int: bytes of the problem name without the NUL */
#define KRVN_ATTR_ORIGINALSETS       1194   /* int: sets as loaded */
#define KRVN_ATTR_ORIGINALCOLS       1214   /* int: columns as loaded */
#define KRVN_ATTR_QCONSTRAINTS       1234   /* int64: rows with quadratic coefficients */
/* int: StopType reason of the last stopped operation, 0 none */
#define KRVN_ATTR_STOPSTATUS         1250
#define KRVN_ATTR_OPTIMIZETYPEUSED   1268   /* int: OptimizeType of the last solve */
#define KRVN_ATTR_PWLCONS            1325   /* int: piecewise-linear constraints */
#define KRVN_ATTR_GENCONS            1327   /* int: general constraints */
#define KRVN_ATTR_SOLVESTATUS        1394   /* int: SolveStatus of the last solve */
#define KRVN_ATTR_OBJECTIVES         1397   /* int: objectives (1 for a new problem) */
#define KRVN_ATTR_SOLVEDOBJS         1399   /* int: objective levels solved in the last solve */
#define KRVN_ATTR_IISSOLSTATUS       1406   /* int: IISSolStatus of the last IIS operation */
#define KRVN_ATTR_INPUTROWS          1408   /* int: rows as input */
#define KRVN_ATTR_INPUTCOLS          1409   /* int: columns as input */
#define KRVN_ATTR_SIMPLEXITER        1501   /* int: simplex iterations of the last solve */
#define KRVN_ATTR_BARITER            1502   /* int: barrier iterations of the last solve */
#define KRVN_ATTR_NODES              1503   /* int: branch-and-bound nodes of the last solve */
#define KRVN_ATTR_MIPSOLS            1504   /* int: MIP solutions found in the last solve */
#define KRVN_ATTR_ACTIVENODES        1505   /* int: open nodes left by the last solve */
/* Objective values without a solution, by the objective sense s (1 minimise, -1 maximise):
 * s * KRVN_INFINITY ("no point is better") before any solve, after an infeasible problem and
 * when a solve found no solution; -s * KRVN_INFINITY after an unbounded problem. A bound that
 * no solve established is -s * KRVN_INFINITY; an infeasible problem's bound is s * KRVN_INFINITY. */
#define KRVN_ATTR_LPOBJVAL           2001   /* double: objective of the last LP/relaxation */
#define KRVN_ATTR_MIPOBJVAL          2003   /* double: incumbent objective of the last MIP solve */
#define KRVN_ATTR_BESTBOUND          2004   /* double: best bound of the last MIP solve */
#define KRVN_ATTR_OBJSENSE           2008   /* double: objective sense, 1.0 or -1.0 */
/* double: objective value of the last solve of any kind */
#define KRVN_ATTR_OBJVAL             2010
#define KRVN_ATTR_MIPGAP             2011   /* double: relative gap of the last MIP solve */
#define KRVN_ATTR_SOLVETIME          2012   /* double: seconds of the last solve */
#define KRVN_ATTR_PROBNAME           3001   /* string: the problem name */
/* int64: rows seen by the nonlinear solver before augmentation */
#define KRVN_ATTR_KNLP_ORIGINALROWS  11999
#define KRVN_ATTR_KNLP_ORIGINALCOLS  12000  /* int64: columns before augmentation */
#define KRVN_ATTR_KNLP_USERFUNCS     12007  /* int: registered user functions */
#define KRVN_ATTR_KNLP_FORMULAROWS   12016  /* int: rows with a row formula */
#define KRVN_ATTR_KNLP_COEFS         12026  /* int: coefficient formulas with a column */
/* int: status of the last nonlinear solve (KRVN_NLPSTATUS_*) */
#define KRVN_ATTR_KNLP_NLPSTATUS     12044
#define KRVN_ATTR_KNLP_ITER          12045  /* int: SLP iterations of the last solve */
#define KRVN_ATTR_KNLP_STATUS        12062  /* int: nonlinear state bits (KRVN_NLPSTATE_*) */
#define KRVN_ATTR_KNLP_OBJVAL        12179  /* double: objective value of the last SLP solve */

/* Pointer attribute of a companion (KNLPgetptrattrib): the KRVNprob it belongs to */
#define KRVN_PTRATTR_KNLP_PROB 12601

/* ============================================================================================== */
/* Control ids                                                                                    */
/* ============================================================================================== */

#define KRVN_CTRL_PRESOLVE              8011   /* int, values KRVN_PRESOLVE_*, default 1 */
#define KRVN_CTRL_LPITERLIMIT           8012   /* int, default 2147483647 */
#define KRVN_CTRL_PRICING               8013   /* int, values KRVN_PRICING_*, default 0 */
#define KRVN_CTRL_THREADS               8020   /* int, default 1 */
#define KRVN_CTRL_MAXNODE               8021   /* int, default 2147483647 */
#define KRVN_CTRL_MAXMIPSOL             8022   /* int, default 0 (none) */
#define KRVN_CTRL_DEFAULTALG            8023   /* int, values KRVN_DEFAULTALG_*, default 1 */
#define KRVN_CTRL_VARSELECTION          8025   /* int, values KRVN_VARIABLESELECTION_*, default 3 */
/* int, values KRVN_NODESELECTIONCRITERIA_*, default 1 */
#define KRVN_CTRL_NODESELECTION         8026
#define KRVN_CTRL_BACKTRACK             8027   /* int, values KRVN_BACKTRACKALG_*, default 3 */
#define KRVN_CTRL_MAXIIS                8029   /* int, default -1 (no limit) */
#define KRVN_CTRL_RANDOMSEED            8031   /* int, default 1 */
#define KRVN_CTRL_OUTPUTLOG             8035   /* int, values KRVN_OUTPUTDETAIL_*, default 1 */
/* int, values KRVN_ALWAYSNEVERAUTOMATIC_*, default -1 */
#define KRVN_CTRL_CROSSOVER             8044
/* int, values KRVN_CHOLESKYALGORITHM_*, default -1 */
#define KRVN_CTRL_CHOLESKY              8046
#define KRVN_CTRL_BARORDER              8080   /* int, values KRVN_BARORDER_*, default 0 */
#define KRVN_CTRL_AUTOSCALING           8084   /* int, values KRVN_ONOFF_*, default 1 */
#define KRVN_CTRL_CUTSTRATEGY           8138   /* int, values KRVN_CUTSTRATEGY_*, default -1 */
/* int, values KRVN_ALWAYSNEVERAUTOMATIC_*, default -1 */
#define KRVN_CTRL_SYMMETRY              8144
#define KRVN_CTRL_DUALGRADIENT          8145   /* int, values KRVN_DUALGRADIENT_*, default -1 */
#define KRVN_CTRL_BRANCHCHOICE          8162   /* int, values KRVN_BRANCHCHOICE_*, default 0 */
#define KRVN_CTRL_DUALSTRATEGY          8174   /* int, values KRVN_DUALSTRATEGY_*, default 1 */
#define KRVN_CTRL_FEASPUMP              8193   /* int, values KRVN_FEASIBILITYPUMP_*, default 0 */
#define KRVN_CTRL_PRESOLVECOEFELIM      8194   /* int, values KRVN_PRESOLVECOEFELIM_*, default 1 */
/* int, values KRVN_PRESOLVEDOMCOLUMN_*, default -1 */
#define KRVN_CTRL_PRESOLVEDOMCOLUMN     8195
/* int, values KRVN_HEURISTICSEARCHSELECT_*, default 117 */
#define KRVN_CTRL_HEURSEARCHROOTSELECT  8216
/* int, values KRVN_HEURISTICSEARCHSELECT_*, default 17 */
#define KRVN_CTRL_HEURSEARCHTREESELECT  8217
/* int, values KRVN_ALWAYSNEVERAUTOMATIC_*, default -1 */
#define KRVN_CTRL_CONFLICTANALYSIS      8224
#define KRVN_CTRL_PREPROBING            8238   /* int, values KRVN_PREPROBING_*, default -1 */
#define KRVN_CTRL_OBJSCALING            8251   /* int, values KRVN_ONOFF_*, default 1 */
#define KRVN_CTRL_PRIMALUNSHIFT         8252   /* int, values KRVN_PRIMALUNSHIFT_*, default 0 */
/* int, values KRVN_REPAIRINDEFINITEQUADRATIC_*, default 0 */
#define KRVN_CTRL_REPAIRINDEFINITEQ     8254
#define KRVN_CTRL_BACKTRACKTIE          8266   /* int, values KRVN_BACKTRACKALG_*, default 1 */
#define KRVN_CTRL_PRESOLVEDOMROW        8281   /* int, values KRVN_PRESOLVEDOMROW_*, default -1 */
/* int, values KRVN_ALWAYSNEVERAUTOMATIC_*, default -1 */
#define KRVN_CTRL_RESTARTROOT           8282
/* int, values KRVN_ALWAYSNEVERAUTOMATIC_*, default -1 */
#define KRVN_CTRL_DUALREDUCTIONS        8284
#define KRVN_CTRL_BARPRESOLVEOPS        8286   /* int, values KRVN_BARPRESOLVEOPS_*, default 0 */
#define KRVN_CTRL_MIPRESTART            8290   /* int, values KRVN_MIPRESTART_*, default -1 */
#define KRVN_CTRL_TUNERMODE             8359   /* int, values KRVN_TUNERMODE_*, default -1 */
#define KRVN_CTRL_TUNERMETHOD           8360   /* int, values KRVN_TUNERMETHOD_*, default -1 */
#define KRVN_CTRL_TUNERTARGET           8362   /* int, values KRVN_TUNERTARGET_*, default -1 */
#define KRVN_CTRL_TUNERHISTORY          8365   /* int, values KRVN_TUNERHISTORY_*, default 0 */
#define KRVN_CTRL_LPFLAGS               8385   /* int, values KRVN_LPFLAGS_*, default 0 */
#define KRVN_CTRL_COMPUTELOG            8434   /* int, values KRVN_COMPUTELOG_*, default 0 */
#define KRVN_CTRL_MULTIOBJOPS           8457   /* int, values KRVN_MULTIOBJOPS_*, default 7 */
#define KRVN_CTRL_IISOPS                8472   /* int, values KRVN_IISOPS_*, default 3 */
#define KRVN_CTRL_BARHGOPS              8483   /* int, values KRVN_BARHGOPS_*, default 0 */
#define KRVN_CTRL_SDPCUTSTRATEGY        8497   /* int, values KRVN_SDPCUTSTRATEGY_*, default -1 */
#define KRVN_CTRL_BARHGPRECISION        8507   /* int, values KRVN_BARHGPRECISION_*, default 0 */
#define KRVN_CTRL_MIPSTOPSTAGE          8520   /* int, values KRVN_MIPSTOPSTAGE_*, default 0 */
#define KRVN_CTRL_MIPRELSTOP            7001   /* double, default 1e-4 */
#define KRVN_CTRL_MIPABSSTOP            7002   /* double, default 0 */
#define KRVN_CTRL_MIPTOL                7003   /* double, default 5e-6 */
#define KRVN_CTRL_FEASTOL               7004   /* double, default 1e-6 */
#define KRVN_CTRL_OPTIMALITYTOL         7005   /* double, default 1e-6 */
#define KRVN_CTRL_TIMELIMIT             7006   /* double, default 0 (none) */
#define KRVN_CTRL_MIPRELGAPNOTIFY       7007   /* double, default -1 */
#define KRVN_CTRL_MIPABSGAPNOTIFY       7008   /* double, default -1 */
#define KRVN_CTRL_MIPABSGAPNOTIFYOBJ    7009   /* double, default -1e20 */
#define KRVN_CTRL_MIPABSGAPNOTIFYBOUND  7010   /* double, default 1e20 */
#define KRVN_CTRL_MIPABSCUTOFF          7012   /* double, default 1e20 (-1e20 when maximising) */
#define KRVN_CTRL_MPSOBJNAME            6001   /* string, default "__OBJ__" */
#define KRVN_CTRL_KNLP_FORMULACOLUMN    12013  /* int, default -1 */
#define KRVN_CTRL_KNLP_OBJSENSE         12146  /* double, default 1.0 */
#define KRVN_CTRL_KNLP_POSTSOLVE        12301  /* int, default 0 */
#define KRVN_CTRL_KNLP_ITERLIMIT        12302  /* int, default 1000 */
#define KRVN_CTRL_KNLP_CASCADE          12303  /* int, default 1 */
#define KRVN_CTRL_KNLP_CASCADENLIMIT    12304  /* int, default 5 */
#define KRVN_CTRL_KNLP_ROUTING          12415  /* int, default 1 */
#define KRVN_CTRL_KNLP_CTOL             12501  /* double, default 1e-6 */
#define KRVN_CTRL_KNLP_ATOL             12502  /* double, default 1e-6 */
#define KRVN_CTRL_KNLP_RTOL             12503  /* double, default 1e-6 */
#define KRVN_CTRL_KNLP_STEPBOUND        12504  /* double, default 1e3 */
#define KRVN_CTRL_KNLP_PENALTY          12505  /* double, default 1e3 */
#define KRVN_CTRL_KNLP_DELTA            12506  /* double, default 1e-6 */

/* ============================================================================================== */
/* Per-objective control ids                                                                      */
/* ============================================================================================== */

#define KRVN_OBJCTRL_PRIORITY  20001  /* int: priority; higher levels are solved first, default 0 */
#define KRVN_OBJCTRL_WEIGHT    20002  /* double: weight within its priority level, default 1 */
/* double: absolute degradation allowed after its level, default 0 */
#define KRVN_OBJCTRL_ABSTOL    20003
/* double: relative degradation allowed after its level, default 0 */
#define KRVN_OBJCTRL_RELTOL    20004
#define KRVN_OBJCTRL_RHS       20005  /* double: constant term of the objective, default 0 */

/* ============================================================================================== */
/* Callback types                                                                                 */
/* ============================================================================================== */

/** Environment message handler; object is a KRVNprob or NULL, msg NULL for a flush notice. */
typedef int (*KRVNcb_msghandler)(void *object, void *userdata, void *threadid, const char *msg,
                                 int msgtype, int msgnumber);
/** Called by KRVNstrongbranchcb after each re-solve; non-zero stops the loop. */
typedef int (*KRVNcb_sbsolve)(KRVNprob prob, void *data, int bndidx);
/** User function returning only its value (KRVN_USERFUNC_VALUE). */
typedef double (*KNLPuserfunc_value)(const double *values, void *userdata);
/** User function with derivatives (KRVN_USERFUNC_DERIVATIVES); deltas NULL asks for the value
 *  only. */
typedef int (*KNLPuserfunc_deriv)(const double *values, const double *deltas, double *result,
                                  double *derivatives, void *userdata);

/** Called during and at the end of each top-level LP; non-zero stops. */
typedef int (*KRVNcb_lplog)(KRVNprob prob, void *data);
/** Called every 100 nodes and at the end of a MIP search; non-zero stops. */
typedef int (*KRVNcb_miplog)(KRVNprob prob, void *data);
/** Called after each cut round; non-zero stops. */
typedef int (*KRVNcb_cutlog)(KRVNprob prob, void *data);
/** Called for each barrier iteration log line; non-zero stops. */
typedef int (*KRVNcb_barlog)(KRVNprob prob, void *data);
/** Called after a node relaxation is solved and its cut rounds are done; *infeasible non-zero
 *  prunes. */
typedef void (*KRVNcb_optnode)(KRVNprob prob, void *data, int *infeasible);
/** Called before a node relaxation is solved; *infeasible non-zero prunes the node. */
typedef void (*KRVNcb_prenode)(KRVNprob prob, void *data, int *infeasible);
/** Called when a node relaxation is infeasible or pruned. */
typedef void (*KRVNcb_infnode)(KRVNprob prob, void *data);
/** Called when a node is cut off by the bound. */
typedef void (*KRVNcb_nodecutoff)(KRVNprob prob, void *data, int node);
/** Called after an integer solution became the incumbent. */
typedef void (*KRVNcb_intsol)(KRVNprob prob, void *data);
/** Called for a candidate integer solution; *reject non-zero discards it, *cutoff sets the new
 *  cutoff. */
typedef void (*KRVNcb_preintsol)(KRVNprob prob, void *data, int soltype, int *reject,
                                 double *cutoff);
/** Called for every output line of the problem (msg NULL, msgtype -1: flush). */
typedef void (*KRVNcb_message)(KRVNprob prob, void *data, const char *msg, int len, int msgtype);
/** Called when a worker copy of the problem is created. */
typedef void (*KRVNcb_mipthread)(KRVNprob prob, void *data, KRVNprob threadprob);
/** Called before a worker copy is destroyed. */
typedef void (*KRVNcb_destroymt)(KRVNprob worker, void *data);
/** Called after each barrier iteration (*action 0 on entry): 1 ends the barrier and crosses over
 *  from its iterate, the LP then being finished from the basis found; 2 stops the operation;
 *  other values continue. Of several callbacks the strongest answer counts. */
typedef void (*KRVNcb_bariteration)(KRVNprob prob, void *data, int *action);
/** Called after presolve, once per solve. */
typedef void (*KRVNcb_presolve)(KRVNprob prob, void *data);
/** Called for each child node created. */
typedef void (*KRVNcb_newnode)(KRVNprob prob, void *data, int parentnode, int newnode, int branch);
/** Called when a branching candidate is chosen; *newobject replaces it. */
typedef void (*KRVNcb_chgbranchobject)(KRVNprob prob, void *data, KRVNbranchobject obranch,
                                       KRVNbranchobject *newobject);
/** Called when a gap-notification target is reached; the four targets can be rewritten. */
typedef void (*KRVNcb_gapnotify)(KRVNprob prob, void *data, double *relgap, double *absgap,
                                 double *absgapobj, double *absgapbound);
/** Called after a user solution was processed (status KRVN_USERSOL_*). */
typedef void (*KRVNcb_usersolnotify)(KRVNprob prob, void *data, const char *solname, int status);
/** Called after a node relaxation is solved, before cuts and heuristics. */
typedef void (*KRVNcb_nodelpsolved)(KRVNprob prob, void *data);
/** Called before the tree search restarts. */
typedef void (*KRVNcb_computerestart)(KRVNprob prob, void *data);
/** Called before each level of a multi-objective solve. */
typedef void (*KRVNcb_beforeobjective)(KRVNprob prob, void *data);
/** Called after each level of a multi-objective solve. */
typedef void (*KRVNcb_afterobjective)(KRVNprob prob, void *data);
/** Called regularly during an operation; non-zero stops. */
typedef int (*KRVNcb_checktime)(KRVNprob prob, void *data);
/** Called before each possible cut round; *action 1 skips it, 2 forces it. */
typedef void (*KRVNcb_cutround)(KRVNprob prob, void *data, int ifcuts, int *action);
/** Called at the end of the cascading step of an SLP iteration. */
typedef int (*KRVNcb_slpcascadeend)(KRVNprob prob, void *data);
/** Called at the start of the cascading step; non-zero skips cascading. */
typedef int (*KRVNcb_slpcascadestart)(KRVNprob prob, void *data);
/** Called after each cascaded column; non-zero ends cascading for the iteration. */
typedef int (*KRVNcb_slpcascadevar)(KRVNprob prob, void *data, int col);
/** Called when cascading a column failed; non-zero ends cascading for the iteration. */
typedef int (*KRVNcb_slpcascadevarfail)(KRVNprob prob, void *data, int col);
/** Called while the augmented problem is built; -1/-2 ask for recomputation, other non-zero
 *  fails. */
typedef int (*KRVNcb_slpconstruct)(KRVNprob prob, void *data);
/** Called for an integer solution of the nonlinear search. */
typedef int (*KRVNcb_slpintsol)(KRVNprob prob, void *data);
/** Called at the end of each SLP iteration; non-zero stops. */
typedef int (*KRVNcb_slpiterend)(KRVNprob prob, void *data);
/** Called at the start of each SLP iteration; non-zero stops. */
typedef int (*KRVNcb_slpiterstart)(KRVNprob prob, void *data);
/** Called after each column's convergence test; the result overrides its convergence status. */
typedef int (*KRVNcb_slpitervar)(KRVNprob prob, void *data, int col);
/** Called when a column's determining column value is small; > 0 fixes it at *newvalue, < 0
 *  relaxes. */
typedef int (*KRVNcb_slpdrcol)(KRVNprob prob, void *data, int col, int detcol, double detval,
                               double *newvalue, double lb, double ub);
/** Called before each multistart job is solved; *status 1 skips it, 2 stops the search. */
typedef int (*KRVNcb_msjobstart)(KRVNprob jobprob, void *data, void *jobdata,
                                 const char *description, int *status);
/** Called after each multistart job; *status 1 disregards it, 2 stops the search. */
typedef int (*KRVNcb_msjobend)(KRVNprob jobprob, void *data, void *jobdata, const char *description,
                               int *status);
/** Called once with the winning multistart job. */
typedef int (*KRVNcb_mswinner)(KRVNprob prob, void *data, void *jobdata, const char *description);
/** Called for each failing formula evaluation (col -1: a row formula). */
typedef int (*KRVNcb_nlpcoefevalerror)(KRVNprob prob, void *data, int row, int col);
/** Called before each linearisation update; called again while *when is non-zero. */
typedef int (*KRVNcb_slppreupdatelinearization)(KRVNprob prob, void *data, int *when);

/* Callbacks set on the nonlinear companion (KNLPsetcb*) */
/** Called at the end of the cascading step of an SLP iteration. */
typedef int (*KNLPcb_cascadeend)(KNLPprob nlp, void *data);
/** Called at the start of the cascading step; non-zero skips cascading. */
typedef int (*KNLPcb_cascadestart)(KNLPprob nlp, void *data);
/** Called after each cascaded column; non-zero ends cascading for the iteration. */
typedef int (*KNLPcb_cascadevar)(KNLPprob nlp, void *data, int col);
/** Called when cascading a column failed; non-zero ends cascading for the iteration. */
typedef int (*KNLPcb_cascadevarfail)(KNLPprob nlp, void *data, int col);
/** Called for each failing formula evaluation. */
typedef int (*KNLPcb_coefevalerror)(KNLPprob nlp, void *data, int row, int col);
/** Called while the augmented problem is built. */
typedef int (*KNLPcb_construct)(KNLPprob nlp, void *data);
/** Called never (kept for compatibility). */
typedef int (*KNLPcb_destroy)(KNLPprob nlp, void *data);
/** Called when a column's determining column value is small. */
typedef int (*KNLPcb_drcol)(KNLPprob nlp, void *data, int col, int detcol, double detval,
                            double *newvalue, double lb, double ub);
/** Called at the end of each SLP iteration; non-zero stops. */
typedef int (*KNLPcb_iterend)(KNLPprob nlp, void *data);
/** Called at the start of each SLP iteration; non-zero stops. */
typedef int (*KNLPcb_iterstart)(KNLPprob nlp, void *data);
/** Called after each column's convergence test. */
typedef int (*KNLPcb_itervar)(KNLPprob nlp, void *data, int col);
/** Called after each multistart job. */
typedef int (*KNLPcb_msjobend)(KNLPprob jobnlp, void *data, void *jobdata, const char *description,
                               int *status);
/** Called before each multistart job is solved. */
typedef int (*KNLPcb_msjobstart)(KNLPprob jobnlp, void *data, void *jobdata,
                                 const char *description, int *status);
/** Called once with the winning multistart job. */
typedef int (*KNLPcb_mswinner)(KNLPprob nlp, void *data, void *jobdata, const char *description);
/** Called before each linearisation update. */
typedef int (*KNLPcb_preupdatelinearization)(KNLPprob nlp, void *data, int *when);
/** Called at the end of each SLP solve; non-zero fails the solve. */
typedef int (*KNLPcb_slpend)(KNLPprob nlp, void *data);
/** Called after the SLP solve of each node of a nonlinear branch-and-bound. */
typedef int (*KNLPcb_slpnode)(KNLPprob nlp, void *data);
/** Called at the start of each SLP solve; non-zero skips the solve. */
typedef int (*KNLPcb_slpstart)(KNLPprob nlp, void *data);
/** Called for every SLP output line. */
typedef void (*KNLPcb_message)(KNLPprob nlp, void *data, const char *msg, int len, int msgtype);
/** Called for an integer solution of the nonlinear search. */
typedef int (*KNLPcb_intsol)(KNLPprob nlp, void *data);
/** Called after the SLP solve of a node; *infeasible non-zero prunes it. */
typedef int (*KNLPcb_optnode)(KNLPprob nlp, void *data, int *infeasible);
/** Called before the SLP solve of a node; *infeasible non-zero prunes it. */
typedef int (*KNLPcb_prenode)(KNLPprob nlp, void *data, int *infeasible);

/* ============================================================================================== */
/* Last errors of a problem pair                                                                  */
/* ============================================================================================== */

/** Copies the last error text of the problem pair into text (at most 511 bytes + NUL; "" when
 *  none). */
KRVN_API int KRVNgetlasterror(KRVNprob prob, char *text);
/** Reads the same last-error record through the companion: its code (code may be NULL) and text. */
KRVN_API int KNLPgetlasterror(KNLPprob nlp, int *code, char *text);

/* ============================================================================================== */
/* Environment                                                                                    */
/* ============================================================================================== */

/** Starts the library once more (starts nest); path, if not NULL, names an existing
 *  configuration directory. */
KRVN_API int KRVNinit(const char *path);
/** Undoes one KRVNinit; the last one releases the global state and the environment message
 *  handlers. */
KRVN_API int KRVNfree(void);
/** Starts the nonlinear solver once more (starts nest); the library must be started. */
KRVN_API int KNLPinit(void);
/** Undoes one KNLPinit. */
KRVN_API int KNLPfree(void);
/** Registers an environment message handler, called in decreasing priority for every message
 *  line. */
KRVN_API int KRVN_ge_addcbmsghandler(KRVNcb_msghandler h, void *userdata, int priority);
/** Same as KRVN_ge_addcbmsghandler, for a handler that only prints or stores the lines and calls
 *  no function on a problem while it is solved: such handlers do not keep a solve from handing
 *  the problem's matrix to the solver for the run (see KRVNaddcbmessage_printonly). */
KRVN_API int KRVN_ge_addcbmsghandler_printonly(KRVNcb_msghandler h, void *userdata, int priority);
/** Removes the most recent registration of (h, userdata); it is never called again afterwards. */
KRVN_API int KRVN_ge_removecbmsghandler(KRVNcb_msghandler h, void *userdata);
/** On a thread the library started for a solve (a branch-and-bound worker), registers f(data)
 *  to run on that thread after its last callback, just before it ends (and before the solve
 *  returns); the functions of a thread run the last registered first. Returns 0 when
 *  registered, 1 on any other thread (nothing registered). A null f registers nothing and
 *  answers whether the calling thread is such a thread (0) or not (1). */
KRVN_API int KRVNatthreadexit(void (*f)(void *data), void *data);
/** Sets *name to "KRVNprob", "KNLPprob" or "KRVNbranchobject" for a live library object. */
KRVN_API int KRVNgetobjecttypename(void *object, const char **name);
/** Code and text of the environment's last error (code 0 and "" when none); *len gets the full
 *  length. */
KRVN_API int KRVN_ge_getlasterror(int *code, char *text, int maxbytes, int *len);
/** Stores the checked-mode flag (0 or 1); arguments are validated either way. */
KRVN_API int KRVNsetcheckedmode(int checked);
/** Reads the checked-mode flag. */
KRVN_API int KRVNgetcheckedmode(int *checked);
/** Writes the library banner (at most 512 bytes + NUL). */
KRVN_API int KRVNgetbanner(char *banner);
/** Writes the version text (at most 16 bytes + NUL); needs no KRVNinit. */
KRVN_API int KRVNgetversion(char *version);
/** Writes the major, minor and build numbers of the version; NULL pointers are skipped. */
KRVN_API int KRVNgetversionnumbers(int *major, int *minor, int *build);
/** Asks for results reproducible across machines (non-zero) or not. */
KRVN_API int KRVN_ge_setarchconsistency(int consistent);
/** Sets the debug mode; non-zero adds diagnostic information lines. */
KRVN_API int KRVN_ge_setdebugmode(int mode);
/** Reads the debug mode. */
KRVN_API int KRVN_ge_getdebugmode(int *mode);
/** Stores the compute-allowed setting: -1 default, 0 no, 1 yes. */
KRVN_API int KRVN_ge_setcomputeallowed(int allow);
/** Reads the compute-allowed setting. */
KRVN_API int KRVN_ge_getcomputeallowed(int *allow);

/* ============================================================================================== */
/* Control and attribute lists                                                                    */
/* ============================================================================================== */

/** Library-owned parallel arrays of all optimizer controls and attributes, ended by an entry
 *  with id 0. */
KRVN_API int KRVNgetcalist(const int **ids, const char *const **names, const int **flags);
/** Library-owned list of the nonlinear controls and attributes: a dummy first entry, ended by
 *  the name "". */
KRVN_API int KNLPgetcalist(const int **ids, const char *const **names, const int **flags);
/** Third nonlinear list; holds only the dummy first entry and the "" terminator. */
KRVN_API int KNLPgetKTRcalist(const int **ids, const char *const **names, const int **flags);
/** Id and type flags (KRVN_NLPCODE_*) of a nonlinear control or attribute name (any case). */
KRVN_API int KNLPcontrolcode(int *id, const char *name, int *flags);
/** Library-owned list of every control and attribute id of all lists, ended by a NULL name. */
KRVN_API int KRVNgetcalist_d(const int **ids, const char *const **names, const int **flags);
/** Id and parameter type of a control name; an unknown name succeeds with *id = -1 and *type =
 *  0. */
KRVN_API int KRVNgetcontrolinfo(KRVNprob prob, const char *name, int *id, int *type);
/** Id and parameter type of an attribute name; an unknown name succeeds with *id = -1 and *type
 *  = 0. */
KRVN_API int KRVNgetattribinfo(KRVNprob prob, const char *name, int *id, int *type);

/* ============================================================================================== */
/* Control and attribute values                                                                   */
/* ============================================================================================== */

/** Reads an integer attribute (fails when the value does not fit 32 bits). */
KRVN_API int KRVNgetintattrib(KRVNprob prob, int id, int *v);
/** Reads an integer attribute as a 64-bit value. */
KRVN_API int KRVNgetintattrib64(KRVNprob prob, int id, int64_t *v);
/** Reads a double attribute. */
KRVN_API int KRVNgetdblattrib(KRVNprob prob, int id, double *v);
/** Reads a string attribute into buf (at most bufsize - 1 bytes + NUL); *len gets the full
 *  length. */
KRVN_API int KRVNgetstringattrib(KRVNprob prob, int id, char *buf, int bufsize, int *len);
/** Reads an integer attribute as recorded for level solveidx of the last multi-objective solve. */
KRVN_API int KRVNgetobjintattrib64(KRVNprob prob, int solveidx, int id, int64_t *v);
/** Reads a double attribute as recorded for level solveidx of the last multi-objective solve. */
KRVN_API int KRVNgetobjdblattrib(KRVNprob prob, int solveidx, int id, double *v);
/** Reads an integer control (fails when the value does not fit 32 bits). */
KRVN_API int KRVNgetintcontrol(KRVNprob prob, int id, int *v);
/** Reads a double control. */
KRVN_API int KRVNgetdblcontrol(KRVNprob prob, int id, double *v);
/** Reads a string control into a buffer of KRVN_STRCONTROL_BYTES bytes. */
KRVN_API int KRVNgetstrcontrol(KRVNprob prob, int id, char *buf);
/** Reads an integer control as a 64-bit value. */
KRVN_API int KRVNgetintcontrol64(KRVNprob prob, int id, int64_t *v);
/** Reads a string control into buf (at most bufsize - 1 bytes + NUL); *len gets the full length. */
KRVN_API int KRVNgetstringcontrol(KRVNprob prob, int id, char *buf, int bufsize, int *len);
/** Reads an integer control of objective objidx (priority; other ids give the problem-wide
 *  value). */
KRVN_API int KRVNgetobjintcontrol64(KRVNprob prob, int objidx, int id, int64_t *v);
/** Reads an integer control of objective objidx as a 32-bit value. */
KRVN_API int KRVNgetobjintcontrol(KRVNprob prob, int objidx, int id, int *v);
/** Reads a double control of objective objidx (weight, abstol, reltol, constant; others problem-
 *  wide). */
KRVN_API int KRVNgetobjdblcontrol(KRVNprob prob, int objidx, int id, double *v);
/** Sets an integer control after checking its range. */
KRVN_API int KRVNsetintcontrol(KRVNprob prob, int id, int v);
/** Sets an integer control from a 64-bit value after checking its range. */
KRVN_API int KRVNsetintcontrol64(KRVNprob prob, int id, int64_t v);
/** Sets a double control after checking its range; NaN is refused. */
KRVN_API int KRVNsetdblcontrol(KRVNprob prob, int id, double v);
/** Sets a string control (at most 1023 bytes). */
KRVN_API int KRVNsetstrcontrol(KRVNprob prob, int id, const char *v);
/** Sets the priority (KRVN_OBJCTRL_PRIORITY) of objective objidx. */
KRVN_API int KRVNsetobjintcontrol(KRVNprob prob, int objidx, int id, int v);
/** Sets the priority of objective objidx from a 64-bit value. */
KRVN_API int KRVNsetobjintcontrol64(KRVNprob prob, int objidx, int id, int64_t v);
/** Sets the weight, abstol, reltol or constant term of objective objidx. */
KRVN_API int KRVNsetobjdblcontrol(KRVNprob prob, int objidx, int id, double v);
/** Reads an integer attribute of the nonlinear solver through the companion. */
KRVN_API int KNLPgetintattrib(KNLPprob nlp, int id, int *v);
/** Reads a double attribute of the nonlinear solver through the companion. */
KRVN_API int KNLPgetdblattrib(KNLPprob nlp, int id, double *v);
/** Pointer attribute KRVN_PTRATTR_KNLP_PROB: the KRVNprob this companion belongs to. */
KRVN_API int KNLPgetptrattrib(KNLPprob nlp, int id, void **v);
/** Reads an integer nonlinear control through the companion. */
KRVN_API int KNLPgetintcontrol(KNLPprob nlp, int id, int *v);
/** Reads a double nonlinear control through the companion. */
KRVN_API int KNLPgetdblcontrol(KNLPprob nlp, int id, double *v);
/** Reads a string nonlinear control into a buffer of KRVN_STRCONTROL_BYTES bytes. */
KRVN_API int KNLPgetstrcontrol(KNLPprob nlp, int id, char *buf);
/** Sets an integer nonlinear control through the companion. */
KRVN_API int KNLPsetintcontrol(KNLPprob nlp, int id, int v);
/** Sets a double nonlinear control; the objective sense control (+1/-1) also sets the problem's
 *  sense. */
KRVN_API int KNLPsetdblcontrol(KNLPprob nlp, int id, double v);

/* ============================================================================================== */
/* Control defaults, copying and dumping                                                          */
/* ============================================================================================== */

/** Resets one control (for a per-objective control: on every objective) to its default. */
KRVN_API int KRVNsetdefaultcontrol(KRVNprob prob, int id);
/** Resets every control of the problem pair and every per-objective control to its default. */
KRVN_API int KRVNsetdefaults(KRVNprob prob);
/** Copies every optimizer control value from src to dst. */
KRVN_API int KRVNcopycontrols(KRVNprob dst, KRVNprob src);
/** Copies every nonlinear control value from src to dst. */
KRVN_API int KNLPcopycontrols(KNLPprob dst, KNLPprob src);
/** Writes one information line per control whose value differs from its default. */
KRVN_API int KRVNdumpcontrols(KRVNprob prob);

/* ============================================================================================== */
/* Problem life cycle, name, log file, message status                                             */
/* ============================================================================================== */

/** Creates an empty problem (no rows or columns, minimise, one empty objective, default
 *  controls). */
KRVN_API int KRVNcreateprob(KRVNprob *prob);
/** Creates the nonlinear companion of *prob and binds the two for life. */
KRVN_API int KNLPcreateprob(KNLPprob *nlp, KRVNprob *prob);
/** Destroys a problem with its companion, branching objects, pool cuts and registrations. */
KRVN_API int KRVNdestroyprob(KRVNprob prob);
/** Destroys the companion only; the problem keeps its linear and quadratic data, formulas are
 *  dropped. */
KRVN_API int KNLPdestroyprob(KNLPprob nlp);
/** Replaces dst by a copy of src's model data (not its solution, callbacks or controls); name ""
 *  keeps src's. */
KRVN_API int KRVNcopyprob(KRVNprob dst, KRVNprob src, const char *name);
/** Copies the nonlinear data (formulas, SLP records, tolerance sets, user functions) from src to
 *  dst. */
KRVN_API int KNLPcopyprob(KNLPprob dst, KNLPprob src, const char *name);
/** Writes 1 while a long operation runs on the problem, else 0 (also written on failure). */
KRVN_API int KRVNisprobinuse(KRVNprob prob, int *inuse);
/** Sets the problem name (at most 1024 bytes). */
KRVN_API int KRVNsetprobname(KRVNprob prob, const char *name);
/** Writes the problem name + NUL into a buffer of at least KRVN_PROBNAME_BYTES bytes. */
KRVN_API int KRVNgetprobname(KRVNprob prob, char *name);
/** Appends every later message line of the problem to a file; "" or NULL stops logging. */
KRVN_API int KRVNsetlogfile(KRVNprob prob, const char *filename);
/** Suppresses (status 0) or shows (non-zero) message lines with the given message code. */
KRVN_API int KRVNsetmessagestatus(KRVNprob prob, int msgcode, int status);
/** Reads whether lines with the given message code are shown (default 1). */
KRVN_API int KRVNgetmessagestatus(KRVNprob prob, int msgcode, int *status);

/* ============================================================================================== */
/* Whole-problem loaders                                                                          */
/* ============================================================================================== */

/** Replaces the whole problem by an LP given by columns (32-bit starts); all zero and NULL loads
 *  an empty problem. */
KRVN_API int KRVNloadlp(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, const double *rhs, const double *rng, const double *obj, const int *start, const int *collen, const int *rowind, const double *rowcoef, const double *lb, const double *ub);
/** Replaces the whole problem by an LP given by columns (64-bit starts). */
KRVN_API int KRVNloadlp64(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, const double *rhs, const double *rng, const double *obj, const int64_t *start, const int *collen, const int *rowind, const double *rowcoef, const double *lb, const double *ub);
/** Same as KRVNloadlp64, with the element count of each array after it. */
KRVN_API int KRVNloadlp64_witharraysizes(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const double *rng, int64_t nrng, const double *obj, int64_t nobj, const int64_t *start, int64_t nstart, const int *collen, int64_t ncollen, const int *rowind, int64_t nrowind, const double *rowcoef, int64_t nrowcoef, const double *lb, int64_t nlb, const double *ub, int64_t nub);
/** Replaces the whole problem by an LP with a quadratic objective (triplets of the symmetric Q). */
KRVN_API int KRVNloadqp64(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, const double *rhs, const double *rng, const double *obj, const int64_t *start, const int *collen, const int *rowind, const double *rowcoef, const double *lb, const double *ub, int64_t nobjq, const int *objqcol1, const int *objqcol2, const double *objqcoef);
/** Same as KRVNloadqp64, with the element count of each array after it. */
KRVN_API int KRVNloadqp64_witharraysizes(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const double *rng, int64_t nrng, const double *obj, int64_t nobj, const int64_t *start, int64_t nstart, const int *collen, int64_t ncollen, const int *rowind, int64_t nrowind, const double *rowcoef, int64_t nrowcoef, const double *lb, int64_t nlb, const double *ub, int64_t nub, int64_t nobjq, const int *objqcol1, int64_t nobjqcol1, const int *objqcol2, int64_t nobjqcol2, const double *objqcoef, int64_t nobjqcoef);
/** Replaces the whole problem by a QP with quadratic rows (upper-triangle triplets per row). */
KRVN_API int KRVNloadqcqp64(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, const double *rhs, const double *rng, const double *obj, const int64_t *start, const int *collen, const int *rowind, const double *rowcoef, const double *lb, const double *ub, int64_t nobjq, const int *objqcol1, const int *objqcol2, const double *objqcoef, int nqrows, const int *qrowind, const int64_t *nrowqcoefs, const int *rowqcol1, const int *rowqcol2, const double *rowqcoef);
/** Same as KRVNloadqcqp64, with the element count of each array after it. */
KRVN_API int KRVNloadqcqp64_witharraysizes(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const double *rng, int64_t nrng, const double *obj, int64_t nobj, const int64_t *start, int64_t nstart, const int *collen, int64_t ncollen, const int *rowind, int64_t nrowind, const double *rowcoef, int64_t nrowcoef, const double *lb, int64_t nlb, const double *ub, int64_t nub, int64_t nobjq, const int *objqcol1, int64_t nobjqcol1, const int *objqcol2, int64_t nobjqcol2, const double *objqcoef, int64_t nobjqcoef, int nqrows, const int *qrowind, int64_t nqrowind, const int64_t *nrowqcoefs, int64_t nnrowqcoefs, const int *rowqcol1, int64_t nrowqcol1, const int *rowqcol2, int64_t nrowqcol2, const double *rowqcoef, int64_t nrowqcoef);
/** Replaces the whole problem by an LP with MIP entities and special ordered sets. */
KRVN_API int KRVNloadmip64(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, const double *rhs, const double *rng, const double *obj, const int64_t *start, const int *collen, const int *rowind, const double *rowcoef, const double *lb, const double *ub, int nentities, int nsets, const char *coltype, const int *entind, const double *limit, const char *settype, const int64_t *setstart, const int *setind, const double *refval);
/** Same as KRVNloadmip64, with the element count of each array after it. */
KRVN_API int KRVNloadmip64_witharraysizes(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const double *rng, int64_t nrng, const double *obj, int64_t nobj, const int64_t *start, int64_t nstart, const int *collen, int64_t ncollen, const int *rowind, int64_t nrowind, const double *rowcoef, int64_t nrowcoef, const double *lb, int64_t nlb, const double *ub, int64_t nub, int nentities, int nsets, const char *coltype, int64_t ncoltype, const int *entind, int64_t nentind, const double *limit, int64_t nlimit, const char *settype, int64_t nsettype, const int64_t *setstart, int64_t nsetstart, const int *setind, int64_t nsetind, const double *refval, int64_t nrefval);
/** Replaces the whole problem by a QP with MIP entities and special ordered sets. */
KRVN_API int KRVNloadmiqp64(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, const double *rhs, const double *rng, const double *obj, const int64_t *start, const int *collen, const int *rowind, const double *rowcoef, const double *lb, const double *ub, int64_t nobjq, const int *objqcol1, const int *objqcol2, const double *objqcoef, int nentities, int nsets, const char *coltype, const int *entind, const double *limit, const char *settype, const int64_t *setstart, const int *setind, const double *refval);
/** Same as KRVNloadmiqp64, with the element count of each array after it. */
KRVN_API int KRVNloadmiqp64_witharraysizes(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const double *rng, int64_t nrng, const double *obj, int64_t nobj, const int64_t *start, int64_t nstart, const int *collen, int64_t ncollen, const int *rowind, int64_t nrowind, const double *rowcoef, int64_t nrowcoef, const double *lb, int64_t nlb, const double *ub, int64_t nub, int64_t nobjq, const int *objqcol1, int64_t nobjqcol1, const int *objqcol2, int64_t nobjqcol2, const double *objqcoef, int64_t nobjqcoef, int nentities, int nsets, const char *coltype, int64_t ncoltype, const int *entind, int64_t nentind, const double *limit, int64_t nlimit, const char *settype, int64_t nsettype, const int64_t *setstart, int64_t nsetstart, const int *setind, int64_t nsetind, const double *refval, int64_t nrefval);
/** Replaces the whole problem by a QCQP with MIP entities and special ordered sets. */
KRVN_API int KRVNloadmiqcqp64(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, const double *rhs, const double *rng, const double *obj, const int64_t *start, const int *collen, const int *rowind, const double *rowcoef, const double *lb, const double *ub, int64_t nobjq, const int *objqcol1, const int *objqcol2, const double *objqcoef, int nqrows, const int *qrowind, const int64_t *nrowqcoefs, const int *rowqcol1, const int *rowqcol2, const double *rowqcoef, int nentities, int nsets, const char *coltype, const int *entind, const double *limit, const char *settype, const int64_t *setstart, const int *setind, const double *refval);
/** Same as KRVNloadmiqcqp64, with the element count of each array after it. */
KRVN_API int KRVNloadmiqcqp64_witharraysizes(KRVNprob prob, const char *probname, int ncols, int nrows, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const double *rng, int64_t nrng, const double *obj, int64_t nobj, const int64_t *start, int64_t nstart, const int *collen, int64_t ncollen, const int *rowind, int64_t nrowind, const double *rowcoef, int64_t nrowcoef, const double *lb, int64_t nlb, const double *ub, int64_t nub, int64_t nobjq, const int *objqcol1, int64_t nobjqcol1, const int *objqcol2, int64_t nobjqcol2, const double *objqcoef, int64_t nobjqcoef, int nqrows, const int *qrowind, int64_t nqrowind, const int64_t *nrowqcoefs, int64_t nnrowqcoefs, const int *rowqcol1, int64_t nrowqcol1, const int *rowqcol2, int64_t nrowqcol2, const double *rowqcoef, int64_t nrowqcoef, int nentities, int nsets, const char *coltype, int64_t ncoltype, const int *entind, int64_t nentind, const double *limit, int64_t nlimit, const char *settype, int64_t nsettype, const int64_t *setstart, int64_t nsetstart, const int *setind, int64_t nsetind, const double *refval, int64_t nrefval);

/* ============================================================================================== */
/* Rows, columns, coefficients, bounds and types                                                  */
/* ============================================================================================== */

/** Reads the upper bounds of columns first..last. */
KRVN_API int KRVNgetub(KRVNprob prob, double *ub, int first, int last);
/** Same as KRVNgetub, with the element count of each array after it. */
KRVN_API int KRVNgetub_witharraysizes(KRVNprob prob, double *ub, int64_t nub, int first, int last);
/** Reads the ranges of rows first..last. */
KRVN_API int KRVNgetrhsrange(KRVNprob prob, double *rng, int first, int last);
/** Same as KRVNgetrhsrange, with the element count of each array after it. */
KRVN_API int KRVNgetrhsrange_witharraysizes(KRVNprob prob, double *rng, int64_t nrng, int first, int last);
/** Appends columns with their objective coefficients, matrix entries (32-bit starts) and bounds. */
KRVN_API int KRVNaddcols(KRVNprob prob, int ncols, int ncoefs, const double *obj, const int *start, const int *rowind, const double *coef, const double *lb, const double *ub);
/** Appends columns with their objective coefficients, matrix entries (64-bit starts) and bounds. */
KRVN_API int KRVNaddcols64(KRVNprob prob, int ncols, int64_t ncoefs, const double *obj, const int64_t *start, const int *rowind, const double *coef, const double *lb, const double *ub);
/** Same as KRVNaddcols64, with the element count of each array after it. */
KRVN_API int KRVNaddcols64_witharraysizes(KRVNprob prob, int ncols, int64_t ncoefs, const double *obj, int64_t nobj, const int64_t *start, int64_t nstart, const int *rowind, int64_t nrowind, const double *coef, int64_t ncoef, const double *lb, int64_t nlb, const double *ub, int64_t nub);
/** Appends rows with their types, right-hand sides, ranges and coefficients. */
KRVN_API int KRVNaddrows64(KRVNprob prob, int nrows, int64_t ncoefs, const char *rowtype, const double *rhs, const double *rng, const int64_t *start, const int *colind, const double *coef);
/** Same as KRVNaddrows64; *firstrow (when not NULL) receives the index of the first new row, the row count before the call (written on success only). */
KRVN_API int KRVNaddrows64_first(KRVNprob prob, int nrows, int64_t ncoefs, const char *rowtype, const double *rhs, const double *rng, const int64_t *start, const int *colind, const double *coef, int *firstrow);
/** Makes room for nrows more rows holding ncoefs coefficients in all, so that rows then appended by several calls are placed without moving what the model holds. Changes nothing that can be read back. */
KRVN_API int KRVNreserverows64(KRVNprob prob, int nrows, int64_t ncoefs);
/** Same as KRVNaddrows64, with the element count of each array after it. */
KRVN_API int KRVNaddrows64_witharraysizes(KRVNprob prob, int nrows, int64_t ncoefs, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const double *rng, int64_t nrng, const int64_t *start, int64_t nstart, const int *colind, int64_t ncolind, const double *coef, int64_t ncoef);
/** Deletes the listed rows and renumbers the rest; duplicates or bad indices delete nothing. */
KRVN_API int KRVNdelrows(KRVNprob prob, int n, const int *rowind);
/** Same as KRVNdelrows, with the element count of each array after it. */
KRVN_API int KRVNdelrows_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind);
/** Deletes the listed columns and renumbers the rest; duplicates or bad indices delete nothing. */
KRVN_API int KRVNdelcols(KRVNprob prob, int n, const int *colind);
/** Same as KRVNdelcols, with the element count of each array after it. */
KRVN_API int KRVNdelcols_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind);
/** Sets one matrix coefficient (0 removes it; row -1 is the objective). */
KRVN_API int KRVNchgcoef(KRVNprob prob, int row, int col, double coef);
/** Sets several matrix coefficients in order (a repeated position: the last wins). */
KRVN_API int KRVNchgmcoef(KRVNprob prob, int n, const int *rowind, const int *colind, const double *coef);
/** Sets right-hand sides; a range row keeps its width. */
KRVN_API int KRVNchgrhs(KRVNprob prob, int n, const int *rowind, const double *rhs);
/** Same as KRVNchgrhs, with the element count of each array after it. */
KRVN_API int KRVNchgrhs_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, const double *rhs, int64_t nrhs);
/** Turns rows into range rows with the given range values. */
KRVN_API int KRVNchgrhsrange(KRVNprob prob, int n, const int *rowind, const double *rng);
/** Same as KRVNchgrhsrange, with the element count of each array after it. */
KRVN_API int KRVNchgrhsrange_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, const double *rng, int64_t nrng);
/** Changes row types ('N', 'L', 'G', 'E', 'R'); the right-hand side stays. */
KRVN_API int KRVNchgrowtype(KRVNprob prob, int n, const int *rowind, const char *rowtype);
/** Same as KRVNchgrowtype, with the element count of each array after it. */
KRVN_API int KRVNchgrowtype_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, const char *rowtype, int64_t nrowtype);
/** Changes column bounds ('L', 'U', 'B'), in order; node-local when called from a node callback. */
KRVN_API int KRVNchgbounds(KRVNprob prob, int n, const int *colind, const char *bndtype, const double *bndval);
/** Same as KRVNchgbounds, with the element count of each array after it. */
KRVN_API int KRVNchgbounds_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const char *bndtype, int64_t nbndtype, const double *bndval, int64_t nbndval);
/** Changes column types ('C', 'B', 'I', 'S', 'R', 'P'); 'B' clips the bounds to [0, 1]. */
KRVN_API int KRVNchgcoltype(KRVNprob prob, int n, const int *colind, const char *coltype);
/** Same as KRVNchgcoltype, with the element count of each array after it. */
KRVN_API int KRVNchgcoltype_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const char *coltype, int64_t ncoltype);
/** Sets the limits of semi-continuous, semi-integer and partially integer columns. */
KRVN_API int KRVNchgglblimit(KRVNprob prob, int n, const int *colind, const double *limit);
/** Same as KRVNchgglblimit, with the element count of each array after it. */
KRVN_API int KRVNchgglblimit_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const double *limit, int64_t nlimit);
/** Reads the lower bounds of columns first..last. */
KRVN_API int KRVNgetlb(KRVNprob prob, double *lb, int first, int last);
/** Same as KRVNgetlb, with the element count of each array after it. */
KRVN_API int KRVNgetlb_witharraysizes(KRVNprob prob, double *lb, int64_t nlb, int first, int last);
/** Reads the type letters of columns first..last. */
KRVN_API int KRVNgetcoltype(KRVNprob prob, char *coltype, int first, int last);
/** Same as KRVNgetcoltype, with the element count of each array after it. */
KRVN_API int KRVNgetcoltype_witharraysizes(KRVNprob prob, char *coltype, int64_t ncoltype, int first, int last);
/** Reads the right-hand sides of rows first..last (upper end for range rows). */
KRVN_API int KRVNgetrhs(KRVNprob prob, double *rhs, int first, int last);
/** Same as KRVNgetrhs, with the element count of each array after it. */
KRVN_API int KRVNgetrhs_witharraysizes(KRVNprob prob, double *rhs, int64_t nrhs, int first, int last);
/** Reads the type letters of rows first..last. */
KRVN_API int KRVNgetrowtype(KRVNprob prob, char *rowtype, int first, int last);
/** Same as KRVNgetrowtype, with the element count of each array after it. */
KRVN_API int KRVNgetrowtype_witharraysizes(KRVNprob prob, char *rowtype, int64_t nrowtype, int first, int last);
/** Reads the linear coefficients of rows first..last (32-bit starts; two-call protocol). */
KRVN_API int KRVNgetrows(KRVNprob prob, int *start, int *colind, double *coef, int maxcoefs, int *ncoefs, int first, int last);
/** Reads the linear coefficients of rows first..last, by ascending column (two-call protocol). */
KRVN_API int KRVNgetrows64(KRVNprob prob, int64_t *start, int *colind, double *coef, int64_t maxcoefs, int64_t *ncoefs, int first, int last);
/** Same as KRVNgetrows64, with the element count of each array after it. */
KRVN_API int KRVNgetrows64_witharraysizes(KRVNprob prob, int64_t *start, int64_t nstart, int *colind, int64_t ncolind, double *coef, int64_t ncoef, int64_t maxcoefs, int64_t *ncoefs, int first, int last);
/** Reads the matrix entries of columns first..last, by ascending row (two-call protocol). */
KRVN_API int KRVNgetcols64(KRVNprob prob, int64_t *start, int *rowind, double *coef, int64_t maxcoefs, int64_t *ncoefs, int first, int last);
/** Same as KRVNgetcols64, with the element count of each array after it. */
KRVN_API int KRVNgetcols64_witharraysizes(KRVNprob prob, int64_t *start, int64_t nstart, int *rowind, int64_t nrowind, double *coef, int64_t ncoef, int64_t maxcoefs, int64_t *ncoefs, int first, int last);
/** Reads one matrix coefficient (0 when absent). */
KRVN_API int KRVNgetcoef(KRVNprob prob, int row, int col, double *coef);
/** Sets several matrix coefficients (64-bit count); each array is followed by its element count. */
KRVN_API int KRVNchgmcoef64_witharraysizes(KRVNprob prob, int64_t n, const int *rowind, int64_t nrowind, const int *colind, int64_t ncolind, const double *coef, int64_t ncoef);
/** Clears the given flag bits of rows first..last. */
KRVN_API int KRVNclearrowflags_witharraysizes(KRVNprob prob, const int *flags, int64_t nflags, int first, int last);
/** Reads the flag words (KRVN_ROWFLAG_*) of rows first..last. */
KRVN_API int KRVNgetrowflags_witharraysizes(KRVNprob prob, int *flags, int64_t nflags, int first, int last);
/** Reads the scaling exponents of rows and columns (0 when unscaled). */
KRVN_API int KRVNgetscale_witharraysizes(KRVNprob prob, int *rowscale, int64_t nrowscale, int *colscale, int64_t ncolscale);
/** Stores power-of-two scaling exponents of rows and columns (NULL: no scaling of that kind). */
KRVN_API int KRVNscale_witharraysizes(KRVNprob prob, const int *rowscale, int64_t nrowscale, const int *colscale, int64_t ncolscale);

/* ============================================================================================== */
/* Names                                                                                          */
/* ============================================================================================== */

/** Sets the names of entities first..last of a name space from consecutive NUL-terminated texts. */
KRVN_API int KRVNaddnames(KRVNprob prob, int type, const char *names, int first, int last);
/** Sets names like KRVNaddnames; the buffer size and the number of names are checked. */
KRVN_API int KRVNaddnames_witharraysizes(KRVNprob prob, int type, const char *names, int64_t bufsize, int64_t nnames, int first, int last);
/** Names entities first..last prefix(i1,...,in) like KRVNaddnames, for every index tuple of the dimensions dims[0..ndims-1] in row-major order (the last index varies fastest; indices count from 0); their number must be last - first + 1. The names are only made when something reads them, so a large block of names costs nothing until then. */
KRVN_API int KRVNaddindexednames(KRVNprob prob, int type, const char *prefix, int ndims, const int *dims, int first, int last);
/** Sets the names of sets first..last. */
KRVN_API int KRVNaddsetnames(KRVNprob prob, const char *names, int first, int last);
/** Writes the names of entities first..last into fixed-size slots of 8 * namelength + 1 bytes. */
KRVN_API int KRVNgetnames(KRVNprob prob, int type, char *names, int first, int last);
/** Writes one name (truncated to bufsize - 1 bytes + NUL); *needed gets its length + 1. */
KRVN_API int KRVNgetnamesafe(KRVNprob prob, int type, int index, char *buf, int bufsize, int *needed);
/** Writes the names of entities first..last back to back (two-call protocol on *bytesneeded). */
KRVN_API int KRVNgetnamelist(KRVNprob prob, int type, char *names, int maxbytes, int *bytesneeded, int first, int last);
/** Writes names back to back like KRVNgetnamelist, within a buffer of bufsize bytes. */
KRVN_API int KRVNgetnamelist_witharraysizes(KRVNprob prob, int type, char *names, int64_t bufsize, int64_t nnames, int maxbytes, int *bytesneeded, int first, int last);
/** Lowest index whose name equals name, or -1; name space 8 gives built-in function codes. */
KRVN_API int KRVNgetindex(KRVNprob prob, int type, const char *name, int *index);

/* ============================================================================================== */
/* Objectives                                                                                     */
/* ============================================================================================== */

/** Sets the objective sense of all objectives: 1 minimise, -1 maximise. */
KRVN_API int KRVNchgobjsense(KRVNprob prob, int sense);
/** Changes coefficients of objective 0; column -1 sets the constant term to minus the value. */
KRVN_API int KRVNchgobj(KRVNprob prob, int n, const int *colind, const double *coef);
/** Same as KRVNchgobj, with the element count of each array after it. */
KRVN_API int KRVNchgobj_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const double *coef, int64_t ncoef);
/** Reads objective 0 coefficients of columns first..last. */
KRVN_API int KRVNgetobj(KRVNprob prob, double *obj, int first, int last);
/** Same as KRVNgetobj, with the element count of each array after it. */
KRVN_API int KRVNgetobj_witharraysizes(KRVNprob prob, double *obj, int64_t nobj, int first, int last);
/** Changes coefficients of objective objidx; objidx equal to the objective count appends one. */
KRVN_API int KRVNchgobjn(KRVNprob prob, int objidx, int n, const int *colind, const double *coef);
/** Same as KRVNchgobjn, with the element count of each array after it. */
KRVN_API int KRVNchgobjn_witharraysizes(KRVNprob prob, int objidx, int n, const int *colind, int64_t ncolind, const double *coef, int64_t ncoef);
/** Reads the coefficients of objective objidx for columns first..last. */
KRVN_API int KRVNgetobjn(KRVNprob prob, int objidx, double *obj, int first, int last);
/** Same as KRVNgetobjn, with the element count of each array after it. */
KRVN_API int KRVNgetobjn_witharraysizes(KRVNprob prob, int objidx, double *obj, int64_t nobj, int first, int last);
/** Appends an objective with the given coefficients, priority and weight. */
KRVN_API int KRVNaddobj(KRVNprob prob, int n, const int *colind, const double *coef, int priority, double weight);
/** Same as KRVNaddobj, with the element count of each array after it. */
KRVN_API int KRVNaddobj_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const double *coef, int64_t ncoef, int priority, double weight);
/** Deletes objective objidx; later objectives move down (the only objective is cleared instead). */
KRVN_API int KRVNdelobj(KRVNprob prob, int objidx);

/* ============================================================================================== */
/* Quadratic data                                                                                 */
/* ============================================================================================== */

/** Adds upper-triangle quadratic triplets to a row (row -1: the objective). */
KRVN_API int KRVNaddqmatrix64(KRVNprob prob, int row, int64_t n, const int *col1, const int *col2, const double *coef);
/** Same as KRVNaddqmatrix64, with the element count of each array after it. */
KRVN_API int KRVNaddqmatrix64_witharraysizes(KRVNprob prob, int row, int64_t n, const int *col1, int64_t ncol1, const int *col2, int64_t ncol2, const double *coef, int64_t ncoef);
/** Removes the quadratic part of a row (row -1: of the objective). */
KRVN_API int KRVNdelqmatrix(KRVNprob prob, int row);
/** Sets one quadratic coefficient of a row (0 removes it). */
KRVN_API int KRVNchgqrowcoeff(KRVNprob prob, int row, int col1, int col2, double coef);
/** Reads one quadratic coefficient of a row (0 when absent). */
KRVN_API int KRVNgetqrowcoeff(KRVNprob prob, int row, int col1, int col2, double *coef);
/** Reads the full symmetric quadratic matrix of a row over columns first..last (two-call
 *  protocol). */
KRVN_API int KRVNgetqrowqmatrix(KRVNprob prob, int row, int *start, int *colind, double *coef, int maxcoefs, int *ncoefs, int first, int last);
/** Same as KRVNgetqrowqmatrix, with the element count of each array after it. */
KRVN_API int KRVNgetqrowqmatrix_witharraysizes(KRVNprob prob, int row, int *start, int64_t nstart, int *colind, int64_t ncolind, double *coef, int64_t ncoef, int maxcoefs, int *ncoefs, int first, int last);
/** Reads the upper-triangle quadratic triplets of a row (two-call protocol). */
KRVN_API int KRVNgetqrowqmatrixtriplets(KRVNprob prob, int row, int *n, int *col1, int *col2, double *coef);
/** Same as KRVNgetqrowqmatrixtriplets, with the element count of each array after it. */
KRVN_API int KRVNgetqrowqmatrixtriplets_witharraysizes(KRVNprob prob, int row, int *n, int *col1, int64_t ncol1, int *col2, int64_t ncol2, double *coef, int64_t ncoef);
/** Lists the rows that have quadratic coefficients, ascending (two-call protocol). */
KRVN_API int KRVNgetqrows(KRVNprob prob, int *nrows, int *rowind);
/** Same as KRVNgetqrows, with the element count of each array after it. */
KRVN_API int KRVNgetqrows_witharraysizes(KRVNprob prob, int *nrows, int *rowind, int64_t nrowind);
/** Sets one entry of the objective's symmetric Q (0 removes it). */
KRVN_API int KRVNchgqobj(KRVNprob prob, int col1, int col2, double coef);
/** Reads one entry of the objective's Q (0 when absent). */
KRVN_API int KRVNgetqobj(KRVNprob prob, int col1, int col2, double *coef);
/** Sets several entries of the objective's Q in order (a repeated entry: the last wins). */
KRVN_API int KRVNchgmqobj(KRVNprob prob, int n, const int *col1, const int *col2, const double *coef);
/** Sets several entries of the objective's Q (64-bit count). */
KRVN_API int KRVNchgmqobj64(KRVNprob prob, int64_t n, const int *col1, const int *col2, const double *coef);
/** Same as KRVNchgmqobj64, with the element count of each array after it. */
KRVN_API int KRVNchgmqobj64_witharraysizes(KRVNprob prob, int64_t n, const int *col1, int64_t ncol1, const int *col2, int64_t ncol2, const double *coef, int64_t ncoef);
/** Reads the objective's full symmetric Q over columns first..last (32-bit starts; two-call
 *  protocol). */
KRVN_API int KRVNgetmqobj(KRVNprob prob, int *start, int *colind, double *coef, int maxcoefs, int *ncoefs, int first, int last);
/** Reads the objective's full symmetric Q over columns first..last (two-call protocol). */
KRVN_API int KRVNgetmqobj64(KRVNprob prob, int64_t *start, int *colind, double *coef, int64_t maxcoefs, int64_t *ncoefs, int first, int last);
/** Same as KRVNgetmqobj64, with the element count of each array after it. */
KRVN_API int KRVNgetmqobj64_witharraysizes(KRVNprob prob, int64_t *start, int64_t nstart, int *colind, int64_t ncolind, double *coef, int64_t ncoef, int64_t maxcoefs, int64_t *ncoefs, int first, int last);

/* ============================================================================================== */
/* Sets, indicators, piecewise-linear and general constraints                                     */
/* ============================================================================================== */

/** Appends special ordered sets (32-bit starts; members ordered by their reference values). */
KRVN_API int KRVNaddsets(KRVNprob prob, int nsets, int nelems, const char *settype, const int *start, const int *colind, const double *refval);
/** Appends special ordered sets (64-bit starts; members ordered by their reference values). */
KRVN_API int KRVNaddsets64(KRVNprob prob, int nsets, int64_t nelems, const char *settype, const int64_t *start, const int *colind, const double *refval);
/** Same as KRVNaddsets64, with the element count of each array after it. */
KRVN_API int KRVNaddsets64_witharraysizes(KRVNprob prob, int nsets, int64_t nelems, const char *settype, int64_t nsettype, const int64_t *start, int64_t nstart, const int *colind, int64_t ncolind, const double *refval, int64_t nrefval);
/** Deletes the listed sets; duplicates or bad indices delete nothing. */
KRVN_API int KRVNdelsets(KRVNprob prob, int n, const int *setind);
/** Same as KRVNdelsets, with the element count of each array after it. */
KRVN_API int KRVNdelsets_witharraysizes(KRVNprob prob, int n, const int *setind, int64_t nsetind);
/** Makes rows indicator rows on binary columns (complement 1, -1) or removes the indicator (0). */
KRVN_API int KRVNsetindicators(KRVNprob prob, int n, const int *rowind, const int *colind, const int *complement);
/** Same as KRVNsetindicators, with the element count of each array after it. */
KRVN_API int KRVNsetindicators_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, const int *colind, int64_t ncolind, const int *complement, int64_t ncomplement);
/** Reads the indicator column and complement of rows first..last (-1 and 0 when none). */
KRVN_API int KRVNgetindicators(KRVNprob prob, int *colind, int *complement, int first, int last);
/** Same as KRVNgetindicators, with the element count of each array after it. */
KRVN_API int KRVNgetindicators_witharraysizes(KRVNprob prob, int *colind, int64_t ncolind, int *complement, int64_t ncomplement, int first, int last);
/** Removes the indicator property of rows first..last. */
KRVN_API int KRVNdelindicators(KRVNprob prob, int first, int last);
/** Appends piecewise-linear constraints resultant = f(column) given by breakpoints. */
KRVN_API int KRVNaddpwlcons64(KRVNprob prob, int npwl, int64_t npoints, const int *colind, const int *resultant, const int64_t *start, const double *xval, const double *yval);
/** Same as KRVNaddpwlcons64, with the element count of each array after it. */
KRVN_API int KRVNaddpwlcons64_witharraysizes(KRVNprob prob, int npwl, int64_t npoints, const int *colind, int64_t ncolind, const int *resultant, int64_t nresultant, const int64_t *start, int64_t nstart, const double *xval, int64_t nxval, const double *yval, int64_t nyval);
/** Reads piecewise-linear constraints first..last (two-call protocol). */
KRVN_API int KRVNgetpwlcons64(KRVNprob prob, int *colind, int *resultant, int64_t *start, double *xval, double *yval, int64_t maxpoints, int64_t *npoints, int first, int last);
/** Same as KRVNgetpwlcons64, with the element count of each array after it. */
KRVN_API int KRVNgetpwlcons64_witharraysizes(KRVNprob prob, int *colind, int64_t ncolind, int *resultant, int64_t nresultant, int64_t *start, int64_t nstart, double *xval, int64_t nxval, double *yval, int64_t nyval, int64_t maxpoints, int64_t *npoints, int first, int last);
/** Deletes the listed piecewise-linear constraints; duplicates or bad indices delete nothing. */
KRVN_API int KRVNdelpwlcons(KRVNprob prob, int n, const int *pwlind);
/** Same as KRVNdelpwlcons, with the element count of each array after it. */
KRVN_API int KRVNdelpwlcons_witharraysizes(KRVNprob prob, int n, const int *pwlind, int64_t npwlind);
/** Appends general constraints (max, min, and, or, abs) of columns and constants. */
KRVN_API int KRVNaddgencons64(KRVNprob prob, int ncons, int64_t ncols, int64_t nvals, const int *contype, const int *resultant, const int64_t *colstart, const int *colind, const int64_t *valstart, const double *val);
/** Same as KRVNaddgencons64, with the element count of each array after it. */
KRVN_API int KRVNaddgencons64_witharraysizes(KRVNprob prob, int ncons, int64_t ncols, int64_t nvals, const int *contype, int64_t ncontype, const int *resultant, int64_t nresultant, const int64_t *colstart, int64_t ncolstart, const int *colind, int64_t ncolind, const int64_t *valstart, int64_t nvalstart, const double *val, int64_t nval);
/** Reads general constraints first..last (two-call protocol). */
KRVN_API int KRVNgetgencons64(KRVNprob prob, int *contype, int *resultant, int64_t *colstart, int *colind, int64_t maxcols, int64_t *ncols, int64_t *valstart, double *val, int64_t maxvals, int64_t *nvals, int first, int last);
/** Same as KRVNgetgencons64, with the element count of each array after it. */
KRVN_API int KRVNgetgencons64_witharraysizes(KRVNprob prob, int *contype, int64_t ncontype, int *resultant, int64_t nresultant, int64_t *colstart, int64_t ncolstart, int *colind, int64_t ncolind, int64_t maxcols, int64_t *ncols, int64_t *valstart, int64_t nvalstart, double *val, int64_t nval, int64_t maxvals, int64_t *nvals, int first, int last);
/** Deletes the listed general constraints; duplicates or bad indices delete nothing. */
KRVN_API int KRVNdelgencons(KRVNprob prob, int n, const int *conind);
/** Same as KRVNdelgencons, with the element count of each array after it. */
KRVN_API int KRVNdelgencons_witharraysizes(KRVNprob prob, int n, const int *conind, int64_t nconind);

/* ============================================================================================== */
/* MIP entities, branching directives, delayed rows, model cuts                                   */
/* ============================================================================================== */

/** Reads the non-continuous columns with their types and limits, and the sets (two-call
 *  protocol). */
KRVN_API int KRVNgetmipentities64(KRVNprob prob, int *nentities, int *nsets, char *coltype, int *colind, double *limit, char *settype, int64_t *start, int *setcols, double *refval);
/** Same as KRVNgetmipentities64, with the element count of each array after it. */
KRVN_API int KRVNgetmipentities64_witharraysizes(KRVNprob prob, int *nentities, int *nsets, char *coltype, int64_t ncoltype, int *colind, int64_t ncolind, double *limit, int64_t nlimit, char *settype, int64_t nsettype, int64_t *start, int64_t nstart, int *setcols, int64_t nsetcols, double *refval, int64_t nrefval);
/** Fixes the MIP entities at the last MIP solution in the column bounds. options 0: every
 *  entity column at its nearest admissible value and every column of a piecewise-linear or
 *  general constraint at its value; 1: only binaries, integers, the zero/non-zero choice of
 *  semi-continuous and semi-integer columns and the integer part of partially integer columns.
 *  Both fix set members that are zero at 0. No MIP solution: code 2; other options: code 1. */
KRVN_API int KRVNfixmipentities(KRVNprob prob, int options);
/** Loads branching directives (priority, direction, pseudo costs) for columns and sets (-1-k =
 *  set k). */
KRVN_API int KRVNloaddirs(KRVNprob prob, int n, const int *colind, const int *priority, const char *dir, const double *uppseudo, const double *downpseudo);
/** Same as KRVNloaddirs, with the element count of each array after it. */
KRVN_API int KRVNloaddirs_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const int *priority, int64_t npriority, const char *dir, int64_t ndir, const double *uppseudo, int64_t nuppseudo, const double *downpseudo, int64_t ndownpseudo);
/** Loads branching directives in presolved numbering (the same numbering here). */
KRVN_API int KRVNloadpresolvedirs(KRVNprob prob, int n, const int *colind, const int *priority, const char *dir, const double *uppseudo, const double *downpseudo);
/** Same as KRVNloadpresolvedirs, with the element count of each array after it. */
KRVN_API int KRVNloadpresolvedirs_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const int *priority, int64_t npriority, const char *dir, int64_t ndir, const double *uppseudo, int64_t nuppseudo, const double *downpseudo, int64_t ndownpseudo);
/** Sets the preferred branching direction of columns (0 down, 1 up). */
KRVN_API int KRVNloadbranchdirs(KRVNprob prob, int n, const int *colind, const int *dir);
/** Same as KRVNloadbranchdirs, with the element count of each array after it. */
KRVN_API int KRVNloadbranchdirs_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const int *dir, int64_t ndir);
/** Reads the branching directives in load order (two-call protocol). */
KRVN_API int KRVNgetdirs(KRVNprob prob, int *ndir, int *colind, int *priority, char *dir, double *uppseudo, double *downpseudo);
/** Same as KRVNgetdirs, with the element count of each array after it. */
KRVN_API int KRVNgetdirs_witharraysizes(KRVNprob prob, int *ndir, int *colind, int64_t ncolind, int *priority, int64_t npriority, char *dir, int64_t dirsize, double *uppseudo, int64_t nuppseudo, double *downpseudo, int64_t ndownpseudo);
/** Marks rows as delayed: checked only against candidate integer solutions. */
KRVN_API int KRVNloaddelayedrows(KRVNprob prob, int n, const int *rowind);
/** Same as KRVNloaddelayedrows, with the element count of each array after it. */
KRVN_API int KRVNloaddelayedrows_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind);
/** Marks rows as model cuts. */
KRVN_API int KRVNloadmodelcuts(KRVNprob prob, int n, const int *rowind);
/** Same as KRVNloadmodelcuts, with the element count of each array after it. */
KRVN_API int KRVNloadmodelcuts_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind);

/* ============================================================================================== */
/* Cuts and the cut pool                                                                          */
/* ============================================================================================== */

/** Adds cuts to the current node and its subtree (node callbacks only). */
KRVN_API int KRVNaddcuts64(KRVNprob prob, int ncuts, const int *cuttype, const char *rowtype, const double *rhs, const int64_t *start, const int *colind, const double *cutcoef);
/** Same as KRVNaddcuts64, with the element count of each array after it. */
KRVN_API int KRVNaddcuts64_witharraysizes(KRVNprob prob, int ncuts, const int *cuttype, int64_t ncuttype, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const int64_t *start, int64_t nstart, const int *colind, int64_t ncolind, const double *cutcoef, int64_t ncutcoef);
/** Stores cuts in the cut pool without applying them; writes one handle per cut (NULL if not
 *  stored). */
KRVN_API int KRVNstorecuts64(KRVNprob prob, int ncuts, int nodups, const int *cuttype, const char *rowtype, const double *rhs, const int64_t *start, KRVNcut *cutind, const int *colind, const double *cutcoef);
/** Same as KRVNstorecuts64, with the element count of each array after it. */
KRVN_API int KRVNstorecuts64_witharraysizes(KRVNprob prob, int ncuts, int nodups, const int *cuttype, int64_t ncuttype, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const int64_t *start, int64_t nstart, KRVNcut *cutind, int64_t ncutind, const int *colind, int64_t ncolind, const double *cutcoef, int64_t ncutcoef);
/** Applies pool cuts to the current node; ncuts -1 applies all that match (cuttype, interp). */
KRVN_API int KRVNloadcuts(KRVNprob prob, int cuttype, int interp, int ncuts, const KRVNcut *cutind);
/** Same as KRVNloadcuts, with the element count of each array after it. */
KRVN_API int KRVNloadcuts_witharraysizes(KRVNprob prob, int cuttype, int interp, int ncuts, const KRVNcut *cutind, int64_t ncutind);
/** Removes matching cuts from the current node (not from the pool). */
KRVN_API int KRVNdelcuts(KRVNprob prob, int basis, int cuttype, int interp, double delta, int ncuts, const KRVNcut *cutind);
/** Same as KRVNdelcuts, with the element count of each array after it. */
KRVN_API int KRVNdelcuts_witharraysizes(KRVNprob prob, int basis, int cuttype, int interp, double delta, int ncuts, const KRVNcut *cutind, int64_t ncutind);
/** Deletes cuts from the pool; their handles become dead. */
KRVN_API int KRVNdelcpcuts(KRVNprob prob, int cuttype, int interp, int ncuts, const KRVNcut *cutind);
/** Same as KRVNdelcpcuts, with the element count of each array after it. */
KRVN_API int KRVNdelcpcuts_witharraysizes(KRVNprob prob, int cuttype, int interp, int ncuts, const KRVNcut *cutind, int64_t ncutind);
/** Lists the cuts in the current node problem (two-call protocol). */
KRVN_API int KRVNgetcutlist(KRVNprob prob, int cuttype, int interp, int *ncuts, int maxcuts, KRVNcut *cuts);
/** Same as KRVNgetcutlist, with the element count of each array after it. */
KRVN_API int KRVNgetcutlist_witharraysizes(KRVNprob prob, int cuttype, int interp, int *ncuts, int maxcuts, KRVNcut *cuts, int64_t cutssize);
/** Lists the pool cuts that match and are violated by at least delta (two-call protocol). */
KRVN_API int KRVNgetcpcutlist(KRVNprob prob, int cuttype, int interp, double delta, int *ncuts, int maxcuts, KRVNcut *cuts, double *viol);
/** Same as KRVNgetcpcutlist, with the element count of each array after it. */
KRVN_API int KRVNgetcpcutlist_witharraysizes(KRVNprob prob, int cuttype, int interp, double delta, int *ncuts, int maxcuts, KRVNcut *cuts, int64_t cutssize, double *viol, int64_t nviol);
/** Reads the types, rows and coefficients of the given pool cuts. */
KRVN_API int KRVNgetcpcuts64(KRVNprob prob, const KRVNcut *cuts, int ncuts, int64_t maxcoefs, int *cuttype, char *rowtype, int64_t *start, int *colind, double *cutcoef, double *rhs);
/** Same as KRVNgetcpcuts64, with the element count of each array after it. */
KRVN_API int KRVNgetcpcuts64_witharraysizes(KRVNprob prob, const KRVNcut *cuts, int64_t cutssize, int ncuts, int64_t maxcoefs, int *cuttype, int64_t ncuttype, char *rowtype, int64_t nrowtype, int64_t *start, int64_t nstart, int *colind, int64_t ncolind, double *cutcoef, int64_t ncutcoef, double *rhs, int64_t nrhs);
/** Row index of each given cut in the current node problem, -1 when not loaded. */
KRVN_API int KRVNgetcutmap(KRVNprob prob, int ncuts, const KRVNcut *cuts, int *cutmap);
/** Same as KRVNgetcutmap, with the element count of each array after it. */
KRVN_API int KRVNgetcutmap_witharraysizes(KRVNprob prob, int ncuts, const KRVNcut *cuts, int64_t cutssize, int *cutmap, int64_t ncutmap);
/** Slack of a pool cut at the current node solution or the last solution. */
KRVN_API int KRVNgetcutslack(KRVNprob prob, KRVNcut cut, double *slack);
/** Adds cuts the library applies whenever violated (globally or in the current subtree). */
KRVN_API int KRVNaddmanagedcuts64_witharraysizes(KRVNprob prob, int globalvalid, int ncuts, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const int64_t *start, int64_t nstart, const int *colind, int64_t ncolind, const double *cutcoef, int64_t ncutcoef);

/* ============================================================================================== */
/* Solving                                                                                        */
/* ============================================================================================== */

/** Solves the problem with the method its content needs and reports the solve and solution
 *  status. */
KRVN_API int KRVNoptimize(KRVNprob prob, const char *flags, int *solvestatus, int *solstatus);
/** Solves the continuous relaxation (integrality and entities ignored). */
KRVN_API int KRVNlpoptimize(KRVNprob prob, const char *flags);
/** Solves the problem with branch-and-bound over all MIP entities. */
KRVN_API int KRVNmipoptimize(KRVNprob prob, const char *flags);
/** Solves the whole model with successive linear programming (branch-and-bound for entities). */
KRVN_API int KRVNnlpoptimize(KRVNprob prob, const char *flags);
/** Leaves the presolved state; the incumbent stays available. */
KRVN_API int KRVNpostsolve(KRVNprob prob);
/** Asks the running operation to stop at its next check; never blocks and never fails on a live
 *  handle. */
KRVN_API int KRVNinterrupt(KRVNprob prob, int reason);
/** Asks the running operation of the problem pair to stop, through the companion. */
KRVN_API int KNLPinterrupt(KNLPprob nlp, int reason);
/** Schedules a restart of the running MIP search from the root (*status 0 accepted, 1 denied). */
KRVN_API int KRVNtriggerrestart(KRVNprob prob, int *status);

/* ============================================================================================== */
/* Solution vectors and single values                                                             */
/* ============================================================================================== */

/** Primal values of columns first..last and the availability status of the solution. */
KRVN_API int KRVNgetsolution(KRVNprob prob, int *status, double *x, int first, int last);
/** Dual values of rows first..last and their availability status. */
KRVN_API int KRVNgetduals(KRVNprob prob, int *status, double *duals, int first, int last);
/** Slacks of rows first..last and their availability status. */
KRVN_API int KRVNgetslacks(KRVNprob prob, int *status, double *slack, int first, int last);
/** Reduced costs of columns first..last and their availability status. */
KRVN_API int KRVNgetredcosts(KRVNprob prob, int *status, double *djs, int first, int last);
/** Inside a callback: the primal values the event refers to, with their status: the new
 *  incumbent in intsol (2), the LP's solution in the end-of-LP lplog (3) and in a strong-branch
 *  callback (its SolStatus); 0 (nothing) at iteration-time events and outside callbacks. */
KRVN_API int KRVNgetcallbacksolution(KRVNprob prob, int *status, double *v, int first, int last);
/** Inside a callback: the duals of the LP just solved (end-of-LP lplog, strong-branch callback),
 *  with their status; 0 where no LP was just solved. */
KRVN_API int KRVNgetcallbackduals(KRVNprob prob, int *status, double *v, int first, int last);
/** Inside a callback: the slacks (rhs - activity) of the point the event refers to, with its
 *  status. */
KRVN_API int KRVNgetcallbackslacks(KRVNprob prob, int *status, double *v, int first, int last);
/** Inside a callback: the reduced costs of the LP just solved, with their status (as the
 *  duals). */
KRVN_API int KRVNgetcallbackredcosts(KRVNprob prob, int *status, double *v, int first, int last);
/** Vectors of the last top-level LP solution; NULL arrays are skipped. */
KRVN_API int KRVNgetlpsol(KRVNprob prob, double *x, double *slack, double *duals, double *djs);
/** Same as KRVNgetlpsol, with the element count of each array after it. */
KRVN_API int KRVNgetlpsol_witharraysizes(KRVNprob prob, double *x, int64_t nx, double *slack, int64_t nslack, double *duals, int64_t nduals, double *djs, int64_t ndjs);
/** One column's value and reduced cost and one row's slack and dual of the last LP solution. */
KRVN_API int KRVNgetlpsolval(KRVNprob prob, int col, int row, double *x, double *slack, double *dual, double *dj);
/** Values and slacks of the incumbent MIP solution. */
KRVN_API int KRVNgetmipsol(KRVNprob prob, double *x, double *slack);
/** One column's value and one row's slack of the incumbent MIP solution. */
KRVN_API int KRVNgetmipsolval(KRVNprob prob, int col, int row, double *x, double *slack);
/** Vectors of the last LP solution in presolved numbering. */
KRVN_API int KRVNgetpresolvesol(KRVNprob prob, double *x, double *slack, double *duals, double *djs);
/** Same as KRVNgetpresolvesol, with the element count of each array after it. */
KRVN_API int KRVNgetpresolvesol_witharraysizes(KRVNprob prob, double *x, int64_t nx, double *slack, int64_t nslack, double *duals, int64_t nduals, double *djs, int64_t ndjs);
/** The last interior-point solution before crossover, with its LP status. */
KRVN_API int KRVNgetlastbarsol(KRVNprob prob, double *x, double *slack, double *duals, double *djs, int *status);
/** Same as KRVNgetlastbarsol, with the element count of each array after it. */
KRVN_API int KRVNgetlastbarsol_witharraysizes(KRVNprob prob, double *x, int64_t nx, double *slack, int64_t nslack, double *duals, int64_t nduals, double *djs, int64_t ndjs, int *status);
/** Inside a callback: duals in presolved numbering (presolve keeps every row and column, so the
 *  same as KRVNgetcallbackduals); *available 1 when there are any, else 0. */
KRVN_API int KRVNgetcallbackpresolveduals_witharraysizes(KRVNprob prob, int *available, double *v, int64_t nv, int first, int last);
/** Inside a callback: reduced costs in presolved numbering; *available 1 or 0 (as the duals). */
KRVN_API int KRVNgetcallbackpresolveredcosts_witharraysizes(KRVNprob prob, int *available, double *v, int64_t nv, int first, int last);
/** Inside a callback: slacks in presolved numbering; *available 1 or 0 (as the duals). */
KRVN_API int KRVNgetcallbackpresolveslacks_witharraysizes(KRVNprob prob, int *available, double *v, int64_t nv, int first, int last);
/** Inside a callback: primal values in presolved numbering; *available 1 or 0 (as the duals). */
KRVN_API int KRVNgetcallbackpresolvesolution_witharraysizes(KRVNprob prob, int *available, double *v, int64_t nv, int first, int last);

/* ============================================================================================== */
/* Rays, unboundedness, infeasibilities                                                           */
/* ============================================================================================== */

/** After an unbounded LP: a direction of unbounded improvement (*hasray 1), else *hasray 0. */
KRVN_API int KRVNgetprimalray(KRVNprob prob, double *ray, int *hasray);
/** Same as KRVNgetprimalray, with the element count of each array after it. */
KRVN_API int KRVNgetprimalray_witharraysizes(KRVNprob prob, double *ray, int64_t nray, int *hasray);
/** After an infeasible LP: a Farkas certificate over the rows (*hasray 1), else *hasray 0. */
KRVN_API int KRVNgetdualray(KRVNprob prob, double *ray, int *hasray);
/** Same as KRVNgetdualray, with the element count of each array after it. */
KRVN_API int KRVNgetdualray_witharraysizes(KRVNprob prob, double *ray, int64_t nray, int *hasray);
/** After a primal simplex ended unbounded: the entering variable (simplex numbering), else -1. */
KRVN_API int KRVNgetunbvec(KRVNprob prob, int *seq);
/** Counts and indices of primal and dual infeasible rows and columns of the solution (two-call
 *  protocol). */
KRVN_API int KRVNgetinfeas(KRVNprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx, int *mslack, int *mdual, int *mdj);
/** Same as KRVNgetinfeas, with the element count of each array after it. */
KRVN_API int KRVNgetinfeas_witharraysizes(KRVNprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx, int64_t nmx, int *mslack, int64_t nmslack, int *mdual, int64_t nmdual, int *mdj, int64_t nmdj);
/** Like KRVNgetinfeas, measured on the scaled problem. */
KRVN_API int KRVNgetscaledinfeas(KRVNprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx, int *mslack, int *mdual, int *mdj);
/** Same as KRVNgetscaledinfeas, with the element count of each array after it. */
KRVN_API int KRVNgetscaledinfeas_witharraysizes(KRVNprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx, int64_t nmx, int *mslack, int64_t nmslack, int *mdual, int64_t nmdual, int *mdj, int64_t nmdj);

/* ============================================================================================== */
/* Calculations on user vectors                                                                   */
/* ============================================================================================== */

/** Value of objective 0 (linear, quadratic and constant) at x. */
KRVN_API int KRVNcalcobjective(KRVNprob prob, const double *x, double *objval);
/** Same as KRVNcalcobjective, with the element count of each array after it. */
KRVN_API int KRVNcalcobjective_witharraysizes(KRVNprob prob, const double *x, int64_t nx, double *objval);
/** Value of objective objidx at x (x NULL: at the current solution). */
KRVN_API int KRVNcalcobjn(KRVNprob prob, int objidx, const double *x, double *objval);
/** Same as KRVNcalcobjn, with the element count of each array after it. */
KRVN_API int KRVNcalcobjn_witharraysizes(KRVNprob prob, int objidx, const double *x, int64_t nx, double *objval);
/** Slacks of every row at x. */
KRVN_API int KRVNcalcslacks(KRVNprob prob, const double *x, double *slacks);
/** Same as KRVNcalcslacks, with the element count of each array after it. */
KRVN_API int KRVNcalcslacks_witharraysizes(KRVNprob prob, const double *x, int64_t nx, double *slacks, int64_t nslacks);
/** Reduced costs from the given duals (plus the quadratic gradient when x is given). */
KRVN_API int KRVNcalcreducedcosts(KRVNprob prob, const double *duals, const double *x, double *djs);
/** Same as KRVNcalcreducedcosts, with the element count of each array after it. */
KRVN_API int KRVNcalcreducedcosts_witharraysizes(KRVNprob prob, const double *duals, int64_t nduals, const double *x, int64_t nx, double *djs, int64_t ndjs);
/** A solution quality measure (KRVN_SOLINFO_*) of x and duals (NULL: the current solution). */
KRVN_API int KRVNcalcsolinfo(KRVNprob prob, const double *x, const double *duals, int property, double *value);
/** Same as KRVNcalcsolinfo, with the element count of each array after it. */
KRVN_API int KRVNcalcsolinfo_witharraysizes(KRVNprob prob, const double *x, int64_t nx, const double *duals, int64_t nduals, int property, double *value);

/* ============================================================================================== */
/* Starting solutions                                                                             */
/* ============================================================================================== */

/** Stores a complete or partial MIP start for the next MIP solve (colind NULL: columns 0..n-1). */
KRVN_API int KRVNaddmipsol(KRVNprob prob, int n, const double *vals, const int *colind, const char *name);
/** Same as KRVNaddmipsol, with the element count of each array after it. */
KRVN_API int KRVNaddmipsol_witharraysizes(KRVNprob prob, int n, const double *vals, int64_t nvals, const int *colind, int64_t ncolind, const char *name);
/** Checks a complete solution now and keeps it as incumbent when feasible and better. */
KRVN_API int KRVNloadmipsol(KRVNprob prob, const double *x, int *status);
/** Same as KRVNloadmipsol, with the element count of each array after it. */
KRVN_API int KRVNloadmipsol_witharraysizes(KRVNprob prob, const double *x, int64_t nx, int *status);
/** Installs a user LP solution as the current solution and warm start (missing parts computed). */
KRVN_API int KRVNloadlpsol(KRVNprob prob, const double *x, const double *slack, const double *duals, const double *djs, int *status);
/** Same as KRVNloadlpsol, with the element count of each array after it. */
KRVN_API int KRVNloadlpsol_witharraysizes(KRVNprob prob, const double *x, int64_t nx, const double *slack, int64_t nslack, const double *duals, int64_t nduals, const double *djs, int64_t ndjs, int *status);
/** Computes a basic optimal solution from the current LP solution. */
KRVN_API int KRVNcrossoverlpsol(KRVNprob prob, int *status);

/* ============================================================================================== */
/* Basis                                                                                          */
/* ============================================================================================== */

/** Basis status of every row slack and column (NULL array skipped). */
KRVN_API int KRVNgetbasis(KRVNprob prob, int *rowstat, int *colstat);
/** Same as KRVNgetbasis, with the element count of each array after it. */
KRVN_API int KRVNgetbasis_witharraysizes(KRVNprob prob, int *rowstat, int64_t nrowstat, int *colstat, int64_t ncolstat);
/** Installs a basis as warm start of the next LP solve. */
KRVN_API int KRVNloadbasis(KRVNprob prob, const int *rowstat, const int *colstat);
/** Same as KRVNloadbasis, with the element count of each array after it. */
KRVN_API int KRVNloadbasis_witharraysizes(KRVNprob prob, const int *rowstat, int64_t nrowstat, const int *colstat, int64_t ncolstat);
/** Basis statuses in presolved numbering. */
KRVN_API int KRVNgetpresolvebasis(KRVNprob prob, int *rowstat, int *colstat);
/** Same as KRVNgetpresolvebasis, with the element count of each array after it. */
KRVN_API int KRVNgetpresolvebasis_witharraysizes(KRVNprob prob, int *rowstat, int64_t nrowstat, int *colstat, int64_t ncolstat);
/** Installs a basis given in presolved numbering. */
KRVN_API int KRVNloadpresolvebasis(KRVNprob prob, const int *rowstat, const int *colstat);
/** Same as KRVNloadpresolvebasis, with the element count of each array after it. */
KRVN_API int KRVNloadpresolvebasis_witharraysizes(KRVNprob prob, const int *rowstat, int64_t nrowstat, const int *colstat, int64_t ncolstat);
/** Basis status of one row and one column (NULL pointer: not asked). */
KRVN_API int KRVNgetbasisval(KRVNprob prob, int row, int col, int *rowstat, int *colstat);

/* ============================================================================================== */
/* Pivoting, tableau, factor solves                                                               */
/* ============================================================================================== */

/** Makes variable enter basic and leave nonbasic (simplex numbering) and refactorises. */
KRVN_API int KRVNpivot(KRVNprob prob, int enter, int leave);
/** Basic variable (simplex numbering) at each basis position. */
KRVN_API int KRVNgetpivotorder(KRVNprob prob, int *order);
/** Same as KRVNgetpivotorder, with the element count of each array after it. */
KRVN_API int KRVNgetpivotorder_witharraysizes(KRVNprob prob, int *order, int64_t norder);
/** Ratio test for an entering variable: leaving candidates, the basic solution and objective
 *  after the pivot. */
KRVN_API int KRVNgetpivots(KRVNprob prob, int enter, int *outlist, double *x, double *objval, int *npiv, int maxpiv);
/** Same as KRVNgetpivots, with the element count of each array after it. */
KRVN_API int KRVNgetpivots_witharraysizes(KRVNprob prob, int enter, int *outlist, int64_t noutlist, double *x, int64_t nx, double *objval, int *npiv, int maxpiv);
/** Solves with the transposed basis matrix in place: vec := B^-T vec. */
KRVN_API int KRVNbtran(KRVNprob prob, double *vec);
/** Same as KRVNbtran, with the element count of each array after it. */
KRVN_API int KRVNbtran_witharraysizes(KRVNprob prob, double *vec, int64_t nvec);
/** Solves with the basis matrix in place: vec := B^-1 vec. */
KRVN_API int KRVNftran(KRVNprob prob, double *vec);
/** Same as KRVNftran, with the element count of each array after it. */
KRVN_API int KRVNftran_witharraysizes(KRVNprob prob, double *vec, int64_t nvec);
/** Condition estimate or extreme element of the basis (type) in the chosen norm. */
KRVN_API int KRVNbasisstability(KRVNprob prob, int type, int norm, int scaled, double *value);
/** In-place B^-T solve of a vector given with its non-zero indices; returns the new non-zeros
 *  ascending. */
KRVN_API int KRVNsparsebtran_witharraysizes(KRVNprob prob, double *dense, int64_t ndense, int *ind, int64_t nind, int *nz);
/** In-place B^-1 solve of a vector given with its non-zero indices; returns the new non-zeros
 *  ascending. */
KRVN_API int KRVNsparseftran_witharraysizes(KRVNprob prob, double *dense, int64_t ndense, int *ind, int64_t nind, int *nz);

/* ============================================================================================== */
/* Presolve maps and presolved vectors                                                            */
/* ============================================================================================== */

/** Original index of each presolved row and column. */
KRVN_API int KRVNgetpresolvemap(KRVNprob prob, int *rowmap, int *colmap);
/** Same as KRVNgetpresolvemap, with the element count of each array after it. */
KRVN_API int KRVNgetpresolvemap_witharraysizes(KRVNprob prob, int *rowmap, int64_t nrowmap, int *colmap, int64_t ncolmap);
/** Expresses a row over original columns in presolved columns (two-call protocol). */
KRVN_API int KRVNpresolverow(KRVNprob prob, char rowtype, int norig, const int *origcolind, const double *origrowcoef, double origrhs, int maxcoefs, int *ncoefs, int *colind, double *rowcoef, double *rhs, int *status);
/** Same as KRVNpresolverow, with the element count of each array after it. */
KRVN_API int KRVNpresolverow_witharraysizes(KRVNprob prob, char rowtype, int norig, const int *origcolind, int64_t norigcolind, const double *origrowcoef, int64_t norigrowcoef, double origrhs, int maxcoefs, int *ncoefs, int *colind, int64_t ncolind, double *rowcoef, int64_t nrowcoef, double *rhs, int *status);
/** Lists rows and columns that presolve must keep. */
KRVN_API int KRVNloadsecurevecs(KRVNprob prob, int nrows, int ncols, const int *rowind, const int *colind);
/** Same as KRVNloadsecurevecs, with the element count of each array after it. */
KRVN_API int KRVNloadsecurevecs_witharraysizes(KRVNprob prob, int nrows, int ncols, const int *rowind, int64_t nrowind, const int *colind, int64_t ncolind);
/** Maps a solution of the presolved problem back to the original problem. */
KRVN_API int KRVNpostsolvesol_witharraysizes(KRVNprob prob, const double *prex, int64_t nprex, double *origx, int64_t norigx);
/** Maps a solution of the original problem to the presolved problem. */
KRVN_API int KRVNpresolvesol_witharraysizes(KRVNprob prob, const double *origx, int64_t norigx, double *prex, int64_t nprex);

/* ============================================================================================== */
/* Irreducible infeasible subsystems (IIS)                                                        */
/* ============================================================================================== */

/** Forgets every irreducible infeasible subsystem found so far. */
KRVN_API int KRVNiisclear(KRVNprob prob);
/** Starts an IIS search (mode 0: initial subsystem only, 1: one irreducible set). */
KRVN_API int KRVNiisfirst(KRVNprob prob, int mode, int *status);
/** Searches the next IIS (*status 0 found, 1 no more, 2 failed). */
KRVN_API int KRVNiisnext(KRVNprob prob, int *status);
/** Searches all IISs up to the maxiis limit. */
KRVN_API int KRVNiisall(KRVNprob prob);
/** Prints the rows and bounds of one IIS as information lines. */
KRVN_API int KRVNiisprint(KRVNprob prob, int iis);
/** Computes which items of one IIS belong to no other IIS found. */
KRVN_API int KRVNiisisolations(KRVNprob prob, int iis);
/** Writes one IIS as a problem file (filetype 0) or a CSV listing (filetype 1). */
KRVN_API int KRVNiiswrite(KRVNprob prob, int iis, const char *filename, int filetype, const char *flags);
/** Number of IISs and their sizes and infeasibilities; *count is the capacity on input. */
KRVN_API int KRVNiisstatus(KRVNprob prob, int *count, int *nrows, int *ncols, double *suminfeas, int *numinfeas);
/** Number of IISs and, per IIS, rows, bounds and infeasibilities (two-call protocol). */
KRVN_API int KRVNiisstatus_witharraysizes(KRVNprob prob, int *niis, int *nrows, int64_t nnrows, int *ncols, int64_t nncols, double *suminfeas, int64_t nsuminfeas, int *numinfeas, int64_t nnuminfeas);
/** Rows and bounds of one IIS with their sides, multipliers and isolation flags (two-call
 *  protocol). IIS 0 is the initial infeasible subsystem, 1..niis the irreducible sets. The
 *  multipliers form a Farkas certificate signed like the duals of a minimisation: duals y >= 0
 *  on lower limits ('G'), <= 0 on upper limits ('L'); djs d = -A'y (the reduced costs of the
 *  zero objective), >= 0 on lower bounds, <= 0 on upper bounds; y'b + d'l > 0 with b and l the
 *  limits the sides name. Sets found by MIP feasibility checks have zero multipliers. In a
 *  problem with piecewise-linear or general constraints, those of a set follow its rows, each
 *  by its own index with contype 'W' (piecewise-linear) or 'X' (general). */
KRVN_API int KRVNgetiisdata(KRVNprob prob, int iis, int *nrows, int *ncols, int *rowind, int *colind, char *contype, char *bndtype, double *duals, double *djs, signed char *isorows, signed char *isocols);
/** Same as KRVNgetiisdata, with the element count of each array after it. */
KRVN_API int KRVNgetiisdata_witharraysizes(KRVNprob prob, int iis, int *nrows, int *ncols, int *rowind, int64_t nrowind, int *colind, int64_t ncolind, char *contype, int64_t ncontype, char *bndtype, int64_t nbndtype, double *duals, int64_t nduals, double *djs, int64_t ndjs, signed char *isorows, int64_t nisorows, signed char *isocols, int64_t nisocols);

/* ============================================================================================== */
/* Infeasibility repair                                                                           */
/* ============================================================================================== */

/** Finds a least-penalty relaxation of the infeasible problem with one preference per kind of
 *  item. penalty 'c' costs each violation divided by its preference, 'q' its square divided by
 *  the preference; phase2 'o' then optimises the original objective with the penalty at most
 *  (1 + delta) times its least value, 'n' stops after the penalty; flags 'n' relaxes rows and
 *  bounds, 'r' rows only, 'b' bounds only. *status: KRVN_REPAIR_*. */
KRVN_API int KRVNrepairinfeas(KRVNprob prob, int *status, char penalty, char phase2, char flags, double lepref, double gepref, double lbpref, double ubpref, double delta);
/** Finds a least-penalty relaxation with a preference per row side and bound (penalty: each
 *  violation divided by its preference); phase2 as KRVNrepairinfeas; flags "" or "n" relax rows
 *  and bounds, "r" rows only, "b" bounds only. */
KRVN_API int KRVNrepairweightedinfeas(KRVNprob prob, int *status, const double *lepref, const double *gepref, const double *lbpref, const double *ubpref, char phase2, double delta, const char *flags);
/** Same as KRVNrepairweightedinfeas, with the element count of each array after it. */
KRVN_API int KRVNrepairweightedinfeas_witharraysizes(KRVNprob prob, int *status, const double *lepref, int64_t nlepref, const double *gepref, int64_t ngepref, const double *lbpref, int64_t nlbpref, const double *ubpref, int64_t nubpref, char phase2, double delta, const char *flags);
/** Finds a least-penalty relaxation with preferences and caps per row side and bound. */
KRVN_API int KRVNrepairweightedinfeasbounds(KRVNprob prob, int *status, const double *lepref, const double *gepref, const double *lbpref, const double *ubpref, const double *lerelax, const double *gerelax, const double *lbrelax, const double *ubrelax, char phase2, double delta, const char *flags);
/** Same as KRVNrepairweightedinfeasbounds, with the element count of each array after it. */
KRVN_API int KRVNrepairweightedinfeasbounds_witharraysizes(KRVNprob prob, int *status, const double *lepref, int64_t nlepref, const double *gepref, int64_t ngepref, const double *lbpref, int64_t nlbpref, const double *ubpref, int64_t nubpref, const double *lerelax, int64_t nlerelax, const double *gerelax, int64_t ngerelax, const double *lbrelax, int64_t nlbrelax, const double *ubrelax, int64_t nubrelax, char phase2, double delta, const char *flags);

/* ============================================================================================== */
/* Sensitivity analysis                                                                           */
/* ============================================================================================== */

/** Ranges of the listed objective coefficients over which the basis stays optimal. */
KRVN_API int KRVNobjsa(KRVNprob prob, int n, const int *colind, double *lower, double *upper);
/** Same as KRVNobjsa, with the element count of each array after it. */
KRVN_API int KRVNobjsa_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, double *lower, int64_t nlower, double *upper, int64_t nupper);
/** Ranges of the listed right-hand sides over which the basis stays feasible. */
KRVN_API int KRVNrhssa(KRVNprob prob, int n, const int *rowind, double *lower, double *upper);
/** Same as KRVNrhssa, with the element count of each array after it. */
KRVN_API int KRVNrhssa_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, double *lower, int64_t nlower, double *upper, int64_t nupper);
/** Ranges of the listed columns' bounds over which the basis stays feasible and optimal. */
KRVN_API int KRVNbndsa(KRVNprob prob, int n, const int *colind, double *lblower, double *lbupper, double *ublower, double *ubupper);
/** Same as KRVNbndsa, with the element count of each array after it. */
KRVN_API int KRVNbndsa_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, double *lblower, int64_t nlblower, double *lbupper, int64_t nlbupper, double *ublower, int64_t nublower, double *ubupper, int64_t nubupper);
/** Estimated ranges of the listed rows' duals from a few dual simplex iterations. */
KRVN_API int KRVNestimaterowdualranges(KRVNprob prob, int n, const int *rowind, int iterlim, double *mindual, double *maxdual);
/** Same as KRVNestimaterowdualranges, with the element count of each array after it. */
KRVN_API int KRVNestimaterowdualranges_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, int iterlim, double *mindual, int64_t nmindual, double *maxdual, int64_t nmaxdual);

/* ============================================================================================== */
/* Strong branching                                                                               */
/* ============================================================================================== */

/** Re-solves the LP once per listed bound change (limited iterations) and reports objective and
 *  status. */
KRVN_API int KRVNstrongbranch(KRVNprob prob, int n, const int *colind, const char *bndtype, const double *bndval, int iterlim, double *objval, int *status);
/** Same as KRVNstrongbranch, with the element count of each array after it. */
KRVN_API int KRVNstrongbranch_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const char *bndtype, int64_t nbndtype, const double *bndval, int64_t nbndval, int iterlim, double *objval, int64_t nobjval, int *status, int64_t nstatus);
/** Strong branching as KRVNstrongbranch, calling sbsolve(prob, data, i) on the calling thread
 *  after the re-solve of entry i, with that LP readable through KRVNgetcallback*; a non-zero
 *  answer or a stop request ends the loop (entries not done: objective 0, status 7). */
KRVN_API int KRVNstrongbranchcb(KRVNprob prob, int n, const int *colind, const char *bndtype, const double *bndval, int iterlim, double *objval, int *status, KRVNcb_sbsolve sbsolve, void *data);
/** Same as KRVNstrongbranchcb, with the element count of each array after it. */
KRVN_API int KRVNstrongbranchcb_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const char *bndtype, int64_t nbndtype, const double *bndval, int64_t nbndval, int iterlim, double *objval, int64_t nobjval, int *status, int64_t nstatus, KRVNcb_sbsolve sbsolve, void *data);

/* ============================================================================================== */
/* Tuner                                                                                          */
/* ============================================================================================== */

/** Tries candidate control settings on the problem and keeps the best. Candidates: the
 *  current settings, then every combination of the method's values (at most 48), else each
 *  value on its own; one solve each; the best by status, then by the target, is applied. */
KRVN_API int KRVNtune(KRVNprob prob, const char *flags);
/** Tunes the controls over the problem files listed in a set file. */
KRVN_API int KRVNtuneprobsetfile(KRVNprob prob, const char *setfile, int ifmip, int sense);
/** Writes the tuner's candidate list to a file ("stdout": as information lines): lines
 *  "<control> = v1, v2, ...", "TARGET <n>", '#' comments. */
KRVN_API int KRVNtunerwritemethod(KRVNprob prob, const char *methodfile);
/** Reads a tuner candidate list written by KRVNtunerwritemethod. */
KRVN_API int KRVNtunerreadmethod(KRVNprob prob, const char *methodfile);

/* ============================================================================================== */
/* Branching objects                                                                              */
/* ============================================================================================== */

/** Creates an empty branching object for the problem, owned by the caller. */
KRVN_API int KRVN_bo_create(KRVNbranchobject *bo, KRVNprob prob, int isoriginal);
/** Destroys a branching object the caller still owns. */
KRVN_API int KRVN_bo_destroy(KRVNbranchobject bo);
/** Hands the object to the current node (node callbacks only); ownership passes to the library.
 *  *status 0 accepted, 1 discarded: invalid, or a branch whose child would be the node itself. */
KRVN_API int KRVN_bo_store(KRVNbranchobject bo, int *status);
/** Appends empty branches. */
KRVN_API int KRVN_bo_addbranches(KRVNbranchobject bo, int nbranches);
/** Number of branches. */
KRVN_API int KRVN_bo_getbranches(KRVNbranchobject bo, int *nbranches);
/** Sets the priority (lower values are used first). */
KRVN_API int KRVN_bo_setpriority(KRVNbranchobject bo, int priority);
/** Sets the branch explored first. */
KRVN_API int KRVN_bo_setpreferredbranch(KRVNbranchobject bo, int branch);
/** Adds column bound changes to a branch. */
KRVN_API int KRVN_bo_addbounds(KRVNbranchobject bo, int branch, int n, const char *bndtype, const int *colind, const double *bndval);
/** Same as KRVN_bo_addbounds, with the element count of each array after it. */
KRVN_API int KRVN_bo_addbounds_witharraysizes(KRVNbranchobject bo, int branch, int n, const char *bndtype, int64_t nbndtype, const int *colind, int64_t ncolind, const double *bndval, int64_t nbndval);
/** Reads the bound changes of a branch (two-call protocol). */
KRVN_API int KRVN_bo_getbounds(KRVNbranchobject bo, int branch, int *nbounds, int maxbounds, char *bndtype, int *colind, double *bndval);
/** Same as KRVN_bo_getbounds, with the element count of each array after it. */
KRVN_API int KRVN_bo_getbounds_witharraysizes(KRVNbranchobject bo, int branch, int *nbounds, int maxbounds, char *bndtype, int64_t nbndtype, int *colind, int64_t ncolind, double *bndval, int64_t nbndval);
/** Adds rows (local constraints of the child) to a branch. */
KRVN_API int KRVN_bo_addrows(KRVNbranchobject bo, int branch, int nrows, int ncoefs, const char *rowtype, const double *rhs, const int *start, const int *colind, const double *rowcoef);
/** Same as KRVN_bo_addrows, with the element count of each array after it. */
KRVN_API int KRVN_bo_addrows_witharraysizes(KRVNbranchobject bo, int branch, int nrows, int ncoefs, const char *rowtype, int64_t nrowtype, const double *rhs, int64_t nrhs, const int *start, int64_t nstart, const int *colind, int64_t ncolind, const double *rowcoef, int64_t nrowcoef);
/** Reads the rows of a branch (two-call protocol). */
KRVN_API int KRVN_bo_getrows(KRVNbranchobject bo, int branch, int *nrows, int maxrows, int *ncoefs, int maxcoefs, char *rowtype, double *rhs, int *start, int *colind, double *rowcoef);
/** Same as KRVN_bo_getrows, with the element count of each array after it. */
KRVN_API int KRVN_bo_getrows_witharraysizes(KRVNbranchobject bo, int branch, int *nrows, int maxrows, int *ncoefs, int maxcoefs, char *rowtype, int64_t nrowtype, double *rhs, int64_t nrhs, int *start, int64_t nstart, int *colind, int64_t ncolind, double *rowcoef, int64_t nrowcoef);
/** Adds pool cuts to a branch. */
KRVN_API int KRVN_bo_addcuts(KRVNbranchobject bo, int branch, int ncuts, const KRVNcut *cuts);
/** Same as KRVN_bo_addcuts, with the element count of each array after it. */
KRVN_API int KRVN_bo_addcuts_witharraysizes(KRVNbranchobject bo, int branch, int ncuts, const KRVNcut *cuts, int64_t cutssize);
/** The object's id. */
KRVN_API int KRVN_bo_getid(KRVNbranchobject bo, int *id);
/** Checks the object (*status 0 valid, 1 no branches, 2 invalid reference, 3 (inside a node
 *  callback) a branch whose child would be the node itself). */
KRVN_API int KRVN_bo_validate(KRVNbranchobject bo, int *status);
/** Code and text of the branching object's last error (at most maxbytes - 1 bytes + NUL). */
KRVN_API int KRVN_bo_getlasterror(KRVNbranchobject bo, int *code, char *text, int maxbytes, int *len);

/* ============================================================================================== */
/* Callback registration on the optimizer problem                                                 */
/* ============================================================================================== */

/** Adds a lplog callback, called during and at the end of each top-level LP; non-zero stops. */
KRVN_API int KRVNaddcblplog(KRVNprob prob, KRVNcb_lplog f, void *data, int priority);
/** Removes the most recent lplog callback registered with (f, data). */
KRVN_API int KRVNremovecblplog(KRVNprob prob, KRVNcb_lplog f, void *data);
/** Adds a miplog callback, called every 100 nodes and at the end of a MIP search; non-zero
 *  stops. */
KRVN_API int KRVNaddcbmiplog(KRVNprob prob, KRVNcb_miplog f, void *data, int priority);
/** Removes the most recent miplog callback registered with (f, data). */
KRVN_API int KRVNremovecbmiplog(KRVNprob prob, KRVNcb_miplog f, void *data);
/** Adds a cutlog callback, called after each cut round; non-zero stops. */
KRVN_API int KRVNaddcbcutlog(KRVNprob prob, KRVNcb_cutlog f, void *data, int priority);
/** Removes the most recent cutlog callback registered with (f, data). */
KRVN_API int KRVNremovecbcutlog(KRVNprob prob, KRVNcb_cutlog f, void *data);
/** Adds a barlog callback, called for each barrier iteration log line; non-zero stops. */
KRVN_API int KRVNaddcbbarlog(KRVNprob prob, KRVNcb_barlog f, void *data, int priority);
/** Removes the most recent barlog callback registered with (f, data). */
KRVN_API int KRVNremovecbbarlog(KRVNprob prob, KRVNcb_barlog f, void *data);
/** Adds an optnode callback, called after a node relaxation is solved and its cut rounds are
 *  done; *infeasible non-zero prunes. */
KRVN_API int KRVNaddcboptnode(KRVNprob prob, KRVNcb_optnode f, void *data, int priority);
/** Removes the most recent optnode callback registered with (f, data). */
KRVN_API int KRVNremovecboptnode(KRVNprob prob, KRVNcb_optnode f, void *data);
/** Adds a prenode callback, called before a node relaxation is solved; *infeasible non-zero
 *  prunes the node. */
KRVN_API int KRVNaddcbprenode(KRVNprob prob, KRVNcb_prenode f, void *data, int priority);
/** Removes the most recent prenode callback registered with (f, data). */
KRVN_API int KRVNremovecbprenode(KRVNprob prob, KRVNcb_prenode f, void *data);
/** Adds an infnode callback, called when a node relaxation is infeasible or pruned. */
KRVN_API int KRVNaddcbinfnode(KRVNprob prob, KRVNcb_infnode f, void *data, int priority);
/** Removes the most recent infnode callback registered with (f, data). */
KRVN_API int KRVNremovecbinfnode(KRVNprob prob, KRVNcb_infnode f, void *data);
/** Adds a nodecutoff callback, called when a node is cut off by the bound. */
KRVN_API int KRVNaddcbnodecutoff(KRVNprob prob, KRVNcb_nodecutoff f, void *data, int priority);
/** Removes the most recent nodecutoff callback registered with (f, data). */
KRVN_API int KRVNremovecbnodecutoff(KRVNprob prob, KRVNcb_nodecutoff f, void *data);
/** Adds an intsol callback, called after an integer solution became the incumbent. */
KRVN_API int KRVNaddcbintsol(KRVNprob prob, KRVNcb_intsol f, void *data, int priority);
/** Removes the most recent intsol callback registered with (f, data). */
KRVN_API int KRVNremovecbintsol(KRVNprob prob, KRVNcb_intsol f, void *data);
/** Adds a preintsol callback, called for a candidate integer solution; *reject non-zero discards
 *  it, *cutoff sets the new cutoff. Cuts added from it take effect at once: a node whose
 *  candidate they cut off is solved again with them (node cuts for its subtree, managed cuts for
 *  the subtree or the whole search); those added for a user solution hold for the whole search.
 *  A node candidate rejected without such a cut is not taken for infeasibility: the node is
 *  split on an integer column it leaves free; with none left, it is given up, and the search
 *  then claims neither optimality below its bound nor infeasibility unless the candidate was
 *  the node's only point. */
KRVN_API int KRVNaddcbpreintsol(KRVNprob prob, KRVNcb_preintsol f, void *data, int priority);
/** Removes the most recent preintsol callback registered with (f, data). */
KRVN_API int KRVNremovecbpreintsol(KRVNprob prob, KRVNcb_preintsol f, void *data);
/** Adds a message callback, called for every output line of the problem (msg NULL, msgtype -1:
 *  flush). */
KRVN_API int KRVNaddcbmessage(KRVNprob prob, KRVNcb_message f, void *data, int priority);
/** Same as KRVNaddcbmessage, for a callback that only prints or stores the lines and calls no function on the problem while a solve runs: such a callback alone lets the solve hand the problem's matrix to the solver for the run (while it holds it, a call on the problem other than reads of counts and attributes fails with KRVN_ERR_STATE). Removed by KRVNremovecbmessage. */
KRVN_API int KRVNaddcbmessage_printonly(KRVNprob prob, KRVNcb_message f, void *data, int priority);
/** Removes the most recent message callback registered with (f, data). */
KRVN_API int KRVNremovecbmessage(KRVNprob prob, KRVNcb_message f, void *data);
/** Adds a mipthread callback, called when a worker copy of the problem is created. */
KRVN_API int KRVNaddcbmipthread(KRVNprob prob, KRVNcb_mipthread f, void *data, int priority);
/** Removes the most recent mipthread callback registered with (f, data). */
KRVN_API int KRVNremovecbmipthread(KRVNprob prob, KRVNcb_mipthread f, void *data);
/** Adds a destroymt callback, called before a worker copy is destroyed. */
KRVN_API int KRVNaddcbdestroymt(KRVNprob prob, KRVNcb_destroymt f, void *data, int priority);
/** Removes the most recent destroymt callback registered with (f, data). */
KRVN_API int KRVNremovecbdestroymt(KRVNprob prob, KRVNcb_destroymt f, void *data);
/** Adds a bariteration callback, called after each barrier iteration; *action 1 ends the
 *  barrier and crosses over, 2 stops the operation. */
KRVN_API int KRVNaddcbbariteration(KRVNprob prob, KRVNcb_bariteration f, void *data, int priority);
/** Removes the most recent bariteration callback registered with (f, data). */
KRVN_API int KRVNremovecbbariteration(KRVNprob prob, KRVNcb_bariteration f, void *data);
/** Adds a presolve callback, called after presolve, once per solve. */
KRVN_API int KRVNaddcbpresolve(KRVNprob prob, KRVNcb_presolve f, void *data, int priority);
/** Removes the most recent presolve callback registered with (f, data). */
KRVN_API int KRVNremovecbpresolve(KRVNprob prob, KRVNcb_presolve f, void *data);
/** Adds a newnode callback, called for each child node created. */
KRVN_API int KRVNaddcbnewnode(KRVNprob prob, KRVNcb_newnode f, void *data, int priority);
/** Removes the most recent newnode callback registered with (f, data). */
KRVN_API int KRVNremovecbnewnode(KRVNprob prob, KRVNcb_newnode f, void *data);
/** Adds a chgbranchobject callback, called when a branching candidate is chosen; *newobject
 *  replaces it. */
KRVN_API int KRVNaddcbchgbranchobject(KRVNprob prob, KRVNcb_chgbranchobject f, void *data, int priority);
/** Removes the most recent chgbranchobject callback registered with (f, data). */
KRVN_API int KRVNremovecbchgbranchobject(KRVNprob prob, KRVNcb_chgbranchobject f, void *data);
/** Adds a gapnotify callback, called when a gap-notification target is reached; the four targets
 *  can be rewritten. */
KRVN_API int KRVNaddcbgapnotify(KRVNprob prob, KRVNcb_gapnotify f, void *data, int priority);
/** Removes the most recent gapnotify callback registered with (f, data). */
KRVN_API int KRVNremovecbgapnotify(KRVNprob prob, KRVNcb_gapnotify f, void *data);
/** Adds an usersolnotify callback, called after a user solution was processed (status
 *  KRVN_USERSOL_*). */
KRVN_API int KRVNaddcbusersolnotify(KRVNprob prob, KRVNcb_usersolnotify f, void *data, int priority);
/** Removes the most recent usersolnotify callback registered with (f, data). */
KRVN_API int KRVNremovecbusersolnotify(KRVNprob prob, KRVNcb_usersolnotify f, void *data);
/** Adds a nodelpsolved callback, called after a node relaxation is solved, before cuts and
 *  heuristics. */
KRVN_API int KRVNaddcbnodelpsolved(KRVNprob prob, KRVNcb_nodelpsolved f, void *data, int priority);
/** Removes the most recent nodelpsolved callback registered with (f, data). */
KRVN_API int KRVNremovecbnodelpsolved(KRVNprob prob, KRVNcb_nodelpsolved f, void *data);
/** Adds a computerestart callback, called before the tree search restarts. */
KRVN_API int KRVNaddcbcomputerestart(KRVNprob prob, KRVNcb_computerestart f, void *data, int priority);
/** Removes the most recent computerestart callback registered with (f, data). */
KRVN_API int KRVNremovecbcomputerestart(KRVNprob prob, KRVNcb_computerestart f, void *data);
/** Adds a beforeobjective callback, called before each level of a multi-objective solve. */
KRVN_API int KRVNaddcbbeforeobjective(KRVNprob prob, KRVNcb_beforeobjective f, void *data, int priority);
/** Removes the most recent beforeobjective callback registered with (f, data). */
KRVN_API int KRVNremovecbbeforeobjective(KRVNprob prob, KRVNcb_beforeobjective f, void *data);
/** Adds an afterobjective callback, called after each level of a multi-objective solve. */
KRVN_API int KRVNaddcbafterobjective(KRVNprob prob, KRVNcb_afterobjective f, void *data, int priority);
/** Removes the most recent afterobjective callback registered with (f, data). */
KRVN_API int KRVNremovecbafterobjective(KRVNprob prob, KRVNcb_afterobjective f, void *data);
/** Adds a checktime callback, called at the start of every long operation (solves, IIS
 *  searches, repairs, the tuner, strong branching) and at least every 0.1 s while it runs;
 *  non-zero stops it. */
KRVN_API int KRVNaddcbchecktime(KRVNprob prob, KRVNcb_checktime f, void *data, int priority);
/** Removes the most recent checktime callback registered with (f, data). */
KRVN_API int KRVNremovecbchecktime(KRVNprob prob, KRVNcb_checktime f, void *data);
/** Adds a cutround callback, called before each possible cut round; *action 1 skips it, 2 forces
 *  it. */
KRVN_API int KRVNaddcbcutround(KRVNprob prob, KRVNcb_cutround f, void *data, int priority);
/** Removes the most recent cutround callback registered with (f, data). */
KRVN_API int KRVNremovecbcutround(KRVNprob prob, KRVNcb_cutround f, void *data);
/** Adds a slpcascadeend callback, called at the end of the cascading step of an SLP iteration. */
KRVN_API int KRVNaddcbslpcascadeend(KRVNprob prob, KRVNcb_slpcascadeend f, void *data, int priority);
/** Removes the most recent slpcascadeend callback registered with (f, data). */
KRVN_API int KRVNremovecbslpcascadeend(KRVNprob prob, KRVNcb_slpcascadeend f, void *data);
/** Adds a slpcascadestart callback, called at the start of the cascading step; non-zero skips
 *  cascading. */
KRVN_API int KRVNaddcbslpcascadestart(KRVNprob prob, KRVNcb_slpcascadestart f, void *data, int priority);
/** Removes the most recent slpcascadestart callback registered with (f, data). */
KRVN_API int KRVNremovecbslpcascadestart(KRVNprob prob, KRVNcb_slpcascadestart f, void *data);
/** Adds a slpcascadevar callback, called after each cascaded column; non-zero ends cascading for
 *  the iteration. */
KRVN_API int KRVNaddcbslpcascadevar(KRVNprob prob, KRVNcb_slpcascadevar f, void *data, int priority);
/** Removes the most recent slpcascadevar callback registered with (f, data). */
KRVN_API int KRVNremovecbslpcascadevar(KRVNprob prob, KRVNcb_slpcascadevar f, void *data);
/** Adds a slpcascadevarfail callback, called when cascading a column failed; non-zero ends
 *  cascading for the iteration. */
KRVN_API int KRVNaddcbslpcascadevarfail(KRVNprob prob, KRVNcb_slpcascadevarfail f, void *data, int priority);
/** Removes the most recent slpcascadevarfail callback registered with (f, data). */
KRVN_API int KRVNremovecbslpcascadevarfail(KRVNprob prob, KRVNcb_slpcascadevarfail f, void *data);
/** Adds a slpconstruct callback, called while the augmented problem is built; -1/-2 ask for
 *  recomputation, other non-zero fails. */
KRVN_API int KRVNaddcbslpconstruct(KRVNprob prob, KRVNcb_slpconstruct f, void *data, int priority);
/** Removes the most recent slpconstruct callback registered with (f, data). */
KRVN_API int KRVNremovecbslpconstruct(KRVNprob prob, KRVNcb_slpconstruct f, void *data);
/** Adds a slpintsol callback, called for an integer solution of the nonlinear search. */
KRVN_API int KRVNaddcbslpintsol(KRVNprob prob, KRVNcb_slpintsol f, void *data, int priority);
/** Removes the most recent slpintsol callback registered with (f, data). */
KRVN_API int KRVNremovecbslpintsol(KRVNprob prob, KRVNcb_slpintsol f, void *data);
/** Adds a slpiterend callback, called at the end of each SLP iteration; non-zero stops. */
KRVN_API int KRVNaddcbslpiterend(KRVNprob prob, KRVNcb_slpiterend f, void *data, int priority);
/** Removes the most recent slpiterend callback registered with (f, data). */
KRVN_API int KRVNremovecbslpiterend(KRVNprob prob, KRVNcb_slpiterend f, void *data);
/** Adds a slpiterstart callback, called at the start of each SLP iteration; non-zero stops. */
KRVN_API int KRVNaddcbslpiterstart(KRVNprob prob, KRVNcb_slpiterstart f, void *data, int priority);
/** Removes the most recent slpiterstart callback registered with (f, data). */
KRVN_API int KRVNremovecbslpiterstart(KRVNprob prob, KRVNcb_slpiterstart f, void *data);
/** Adds a slpitervar callback, called after each column's convergence test; the result overrides
 *  its convergence status. */
KRVN_API int KRVNaddcbslpitervar(KRVNprob prob, KRVNcb_slpitervar f, void *data, int priority);
/** Removes the most recent slpitervar callback registered with (f, data). */
KRVN_API int KRVNremovecbslpitervar(KRVNprob prob, KRVNcb_slpitervar f, void *data);
/** Adds a slpdrcol callback, called when a column's determining column value is small; > 0 fixes
 *  it at *newvalue, < 0 relaxes. */
KRVN_API int KRVNaddcbslpdrcol(KRVNprob prob, KRVNcb_slpdrcol f, void *data, int priority);
/** Removes the most recent slpdrcol callback registered with (f, data). */
KRVN_API int KRVNremovecbslpdrcol(KRVNprob prob, KRVNcb_slpdrcol f, void *data);
/** Adds a msjobstart callback, called before each multistart job is solved; *status 1 skips it,
 *  2 stops the search. */
KRVN_API int KRVNaddcbmsjobstart(KRVNprob prob, KRVNcb_msjobstart f, void *data, int priority);
/** Removes the most recent msjobstart callback registered with (f, data). */
KRVN_API int KRVNremovecbmsjobstart(KRVNprob prob, KRVNcb_msjobstart f, void *data);
/** Adds a msjobend callback, called after each multistart job; *status 1 disregards it, 2 stops
 *  the search. */
KRVN_API int KRVNaddcbmsjobend(KRVNprob prob, KRVNcb_msjobend f, void *data, int priority);
/** Removes the most recent msjobend callback registered with (f, data). */
KRVN_API int KRVNremovecbmsjobend(KRVNprob prob, KRVNcb_msjobend f, void *data);
/** Adds a mswinner callback, called once with the winning multistart job. */
KRVN_API int KRVNaddcbmswinner(KRVNprob prob, KRVNcb_mswinner f, void *data, int priority);
/** Removes the most recent mswinner callback registered with (f, data). */
KRVN_API int KRVNremovecbmswinner(KRVNprob prob, KRVNcb_mswinner f, void *data);
/** Adds a nlpcoefevalerror callback, called for each failing formula evaluation (col -1: a row
 *  formula). */
KRVN_API int KRVNaddcbnlpcoefevalerror(KRVNprob prob, KRVNcb_nlpcoefevalerror f, void *data, int priority);
/** Removes the most recent nlpcoefevalerror callback registered with (f, data). */
KRVN_API int KRVNremovecbnlpcoefevalerror(KRVNprob prob, KRVNcb_nlpcoefevalerror f, void *data);
/** Adds a slppreupdatelinearization callback, called before each linearisation update; called
 *  again while *when is non-zero. */
KRVN_API int KRVNaddcbslppreupdatelinearization(KRVNprob prob, KRVNcb_slppreupdatelinearization f, void *data, int priority);
/** Removes the most recent slppreupdatelinearization callback registered with (f, data). */
KRVN_API int KRVNremovecbslppreupdatelinearization(KRVNprob prob, KRVNcb_slppreupdatelinearization f, void *data);

/* ============================================================================================== */
/* Callbacks of the nonlinear companion (one registration per event)                              */
/* ============================================================================================== */

/** Sets or, with f NULL, clears the companion's cascadeend callback, called at the end of the
 *  cascading step of an SLP iteration. */
KRVN_API int KNLPsetcbcascadeend(KNLPprob nlp, KNLPcb_cascadeend f, void *data);
/** Sets or, with f NULL, clears the companion's cascadestart callback, called at the start of
 *  the cascading step; non-zero skips cascading. */
KRVN_API int KNLPsetcbcascadestart(KNLPprob nlp, KNLPcb_cascadestart f, void *data);
/** Sets or, with f NULL, clears the companion's cascadevar callback, called after each cascaded
 *  column; non-zero ends cascading for the iteration. */
KRVN_API int KNLPsetcbcascadevar(KNLPprob nlp, KNLPcb_cascadevar f, void *data);
/** Sets or, with f NULL, clears the companion's cascadevarfail callback, called when cascading a
 *  column failed; non-zero ends cascading for the iteration. */
KRVN_API int KNLPsetcbcascadevarfail(KNLPprob nlp, KNLPcb_cascadevarfail f, void *data);
/** Sets or, with f NULL, clears the companion's coefevalerror callback, called for each failing
 *  formula evaluation. */
KRVN_API int KNLPsetcbcoefevalerror(KNLPprob nlp, KNLPcb_coefevalerror f, void *data);
/** Sets or, with f NULL, clears the companion's construct callback, called while the augmented
 *  problem is built. */
KRVN_API int KNLPsetcbconstruct(KNLPprob nlp, KNLPcb_construct f, void *data);
/** Sets or, with f NULL, clears the companion's destroy callback, called once when the pair is
 *  destroyed (KNLPdestroyprob, or KRVNdestroyprob while the companion exists), before anything
 *  goes: the problem can still be read. Its answer is ignored. */
KRVN_API int KNLPsetcbdestroy(KNLPprob nlp, KNLPcb_destroy f, void *data);
/** Sets or, with f NULL, clears the companion's drcol callback, called when a column's
 *  determining column value is small. */
KRVN_API int KNLPsetcbdrcol(KNLPprob nlp, KNLPcb_drcol f, void *data);
/** Sets or, with f NULL, clears the companion's iterend callback, called at the end of each SLP
 *  iteration; non-zero stops. */
KRVN_API int KNLPsetcbiterend(KNLPprob nlp, KNLPcb_iterend f, void *data);
/** Sets or, with f NULL, clears the companion's iterstart callback, called at the start of each
 *  SLP iteration; non-zero stops. */
KRVN_API int KNLPsetcbiterstart(KNLPprob nlp, KNLPcb_iterstart f, void *data);
/** Sets or, with f NULL, clears the companion's itervar callback, called after each column's
 *  convergence test. */
KRVN_API int KNLPsetcbitervar(KNLPprob nlp, KNLPcb_itervar f, void *data);
/** Sets or, with f NULL, clears the companion's msjobend callback, called after each multistart
 *  job. */
KRVN_API int KNLPsetcbmsjobend(KNLPprob nlp, KNLPcb_msjobend f, void *data);
/** Sets or, with f NULL, clears the companion's msjobstart callback, called before each
 *  multistart job is solved. */
KRVN_API int KNLPsetcbmsjobstart(KNLPprob nlp, KNLPcb_msjobstart f, void *data);
/** Sets or, with f NULL, clears the companion's mswinner callback, called once with the winning
 *  multistart job. */
KRVN_API int KNLPsetcbmswinner(KNLPprob nlp, KNLPcb_mswinner f, void *data);
/** Sets or, with f NULL, clears the companion's preupdatelinearization callback, called before
 *  each linearisation update. */
KRVN_API int KNLPsetcbpreupdatelinearization(KNLPprob nlp, KNLPcb_preupdatelinearization f, void *data);
/** Sets or, with f NULL, clears the companion's slpend callback, called at the end of each SLP
 *  solve; non-zero fails the solve. */
KRVN_API int KNLPsetcbslpend(KNLPprob nlp, KNLPcb_slpend f, void *data);
/** Sets or, with f NULL, clears the companion's slpnode callback, called after the SLP solve of
 *  each node of a nonlinear branch-and-bound. */
KRVN_API int KNLPsetcbslpnode(KNLPprob nlp, KNLPcb_slpnode f, void *data);
/** Sets or, with f NULL, clears the companion's slpstart callback, called at the start of each
 *  SLP solve; non-zero skips the solve. */
KRVN_API int KNLPsetcbslpstart(KNLPprob nlp, KNLPcb_slpstart f, void *data);
/** Sets or, with f NULL, clears the companion's message callback, called for every SLP output
 *  line. */
KRVN_API int KNLPsetcbmessage(KNLPprob nlp, KNLPcb_message f, void *data);
/** Sets or, with f NULL, clears the companion's intsol callback, called for an integer solution
 *  of the nonlinear search. */
KRVN_API int KNLPsetcbintsol(KNLPprob nlp, KNLPcb_intsol f, void *data);
/** Sets or, with f NULL, clears the companion's optnode callback, called after the SLP solve of
 *  a node; *infeasible non-zero prunes it. */
KRVN_API int KNLPsetcboptnode(KNLPprob nlp, KNLPcb_optnode f, void *data);
/** Sets or, with f NULL, clears the companion's prenode callback, called before the SLP solve of
 *  a node; *infeasible non-zero prunes it. */
KRVN_API int KNLPsetcbprenode(KNLPprob nlp, KNLPcb_prenode f, void *data);

/* ============================================================================================== */
/* Row formulas and coefficient formulas                                                          */
/* ============================================================================================== */

/** Replaces or creates the row formula of a row from tokens (End only removes it). */
KRVN_API int KRVNnlpchgformula(KRVNprob prob, int row, int parsed, const int *type, const double *value);
/** Same as KRVNnlpchgformula, with the element count of each array after it. */
KRVN_API int KRVNnlpchgformula_witharraysizes(KRVNprob prob, int row, int parsed, const int *type, int64_t ntype, const double *value, int64_t nvalue);
/** Replaces or creates the row formula of a row from text. */
KRVN_API int KRVNnlpchgformulastr(KRVNprob prob, int row, const char *formula);
/** Reads the row formula of a row as RPN (parsed 1) or infix (0) tokens (two-call protocol). */
KRVN_API int KRVNnlpgetformula(KRVNprob prob, int row, int parsed, int maxtypes, int *ntypes, int *type, double *value);
/** Same as KRVNnlpgetformula, with the element count of each array after it. */
KRVN_API int KRVNnlpgetformula_witharraysizes(KRVNprob prob, int row, int parsed, int capacity, int *count, int *type, int64_t ntype, double *value, int64_t nvalue);
/** Reads the row formula of a row as text ("" when none). */
KRVN_API int KRVNnlpgetformulastr(KRVNprob prob, int row, char *buf, int capacity, int *length);
/** Replaces or creates the coefficient formula at (row, col) from tokens (factor NULL: kept). */
KRVN_API int KRVNslpchgcoef(KRVNprob prob, int row, int col, const double *factor, int parsed, const int *type, const double *value);
/** Same as KRVNslpchgcoef, with the element count of each array after it. */
KRVN_API int KRVNslpchgcoef_witharraysizes(KRVNprob prob, int row, int col, const double *factor, int parsed, const int *type, int64_t ntype, const double *value, int64_t nvalue);
/** Replaces or creates the coefficient formula at (row, col) from text. */
KRVN_API int KRVNslpchgcoefstr(KRVNprob prob, int row, int col, const double *factor, const char *formula);
/** Reads the factor and formula of the coefficient at (row, col) as tokens. */
KRVN_API int KRVNslpgetcoefformula(KRVNprob prob, int row, int col, double *factor, int parsed, int maxtypes, int *ntypes, int *type, double *value);
/** Same as KRVNslpgetcoefformula, with the element count of each array after it. */
KRVN_API int KRVNslpgetcoefformula_witharraysizes(KRVNprob prob, int row, int col, double *factor, int parsed, int capacity, int *count, int *type, int64_t ntype, double *value, int64_t nvalue);
/** Reads the factor and formula of the coefficient at (row, col) as text. */
KRVN_API int KRVNslpgetcoefstr(KRVNprob prob, int row, int col, double *factor, char *buf, int capacity, int *length);
/** Lists the (row, column) pairs that have coefficient formulas, sorted (two-call protocol). */
KRVN_API int KRVNslpgetcoefs(KRVNprob prob, int *n, int *rowind, int *colind);
/** Same as KRVNslpgetcoefs, with the element count of each array after it. */
KRVN_API int KRVNslpgetcoefs_witharraysizes(KRVNprob prob, int *n, int *rowind, int64_t nrowind, int *colind, int64_t ncolind);
/** Evaluates the coefficient at (row, col) at the current point. */
KRVN_API int KRVNslpevaluatecoef(KRVNprob prob, int row, int col, double *value);
/** Gives rows a row formula each (rows that have one already are refused). */
KRVN_API int KRVNnlpaddformulas_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, const int *formulastart, int64_t nformulastart, int parsed, const int *type, int64_t ntype, const double *value, int64_t nvalue);
/** Removes the row formulas of the listed rows. */
KRVN_API int KRVNnlpdelformulas_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind);
/** Lists the rows that have a row formula, ascending. */
KRVN_API int KRVNnlpgetformularows_witharraysizes(KRVNprob prob, int *count, int *rowind, int64_t nrowind);
/** Replaces all row formulas of the problem. */
KRVN_API int KRVNnlploadformulas_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, const int *formulastart, int64_t nformulastart, int parsed, const int *type, int64_t ntype, const double *value, int64_t nvalue);
/** Adds coefficient formulas at (row, column) pairs (existing pairs are refused). */
KRVN_API int KRVNslpaddcoefs_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, const int *colind, int64_t ncolind, const double *factor, int64_t nfactor, const int *formulastart, int64_t nformulastart, int parsed, const int *type, int64_t ntype, const double *value, int64_t nvalue);
/** Deletes the coefficient formulas at the listed pairs. */
KRVN_API int KRVNslpdelcoefs_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, const int *colind, int64_t ncolind);
/** Replaces all coefficient formulas of the problem. */
KRVN_API int KRVNslploadcoefs_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind, const int *colind, int64_t ncolind, const double *factor, int64_t nfactor, const int *formulastart, int64_t nformulastart, int parsed, const int *type, int64_t ntype, const double *value, int64_t nvalue);

/* ============================================================================================== */
/* Nonlinear solve support, validation, initial values                                            */
/* ============================================================================================== */

/** Undoes the nonlinear presolve and maps the solution back. */
KRVN_API int KRVNnlppostsolve(KRVNprob prob);
/** Reports value, slack and linearisation error of every nonlinear row at the current point. */
KRVN_API int KRVNnlpvalidate(KRVNprob prob);
/** Reports value, slack and linearisation error of one row at the current point. */
KRVN_API int KRVNnlpvalidaterow(KRVNprob prob, int row);
/** Checks the KKT conditions at the current point with the last multipliers; respectbasis 0
 *  judges active rows and bounds by their slack at the point, 1 by their basis status in the
 *  last SLP subproblem (whose basic rows carry no multiplier), 2 both. */
KRVN_API int KRVNnlpvalidatekkt(KRVNprob prob, int mode, int respectbasis, int updatemult, double violtarget);
/** Prints the counts of formula evaluation errors. */
KRVN_API int KRVNnlpprintevalinfo(KRVNprob prob);
/** Makes the current point the initial values of the next nonlinear solve. */
KRVN_API int KRVNnlpsetcurrentiv(KRVNprob prob);
/** Sets initial values of the listed columns for the nonlinear solve. */
KRVN_API int KRVNnlpsetinitval(KRVNprob prob, int n, const int *colind, const double *initial);
/** Same as KRVNnlpsetinitval, with the element count of each array after it. */
KRVN_API int KRVNnlpsetinitval_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const double *initial, int64_t ninitial);
/** Slacks of every row at x, nonlinear parts included. */
KRVN_API int KRVNnlpcalcslacks_witharraysizes(KRVNprob prob, const double *x, int64_t nx, double *slack, int64_t nslack);
/** Evaluates a formula (not stored) at the current point. */
KRVN_API int KRVNnlpevaluateformula_witharraysizes(KRVNprob prob, int parsed, const int *type, int64_t ntype, const double *value, int64_t nvalue, double *result);
/** Sum of infeasibilities, scaled sum and objective value at x. */
KRVN_API int KRVNnlpvalidatevector_witharraysizes(KRVNprob prob, const double *x, int64_t nx, double *suminf, double *sumscaledinf, double *objval);

/* ============================================================================================== */
/* Nonlinear companion functions                                                                  */
/* ============================================================================================== */

/** Appends formula pieces (negative column: row formula piece); several pieces per position add
 *  up. */
KRVN_API int KNLPaddcoefs(KNLPprob nlp, int n, const int *rows, const int *cols, const double *factor, const int *fstart, int parsed, const int *type, const double *value);
/** Replaces all formula pieces (row formulas and coefficients). */
KRVN_API int KNLPloadcoefs(KNLPprob nlp, int n, const int *rows, const int *cols, const double *factor, const int *fstart, int parsed, const int *type, const double *value);
/** Replaces or creates the formula at (row, col) from tokens (negative col: the row formula). */
KRVN_API int KNLPchgcoef(KNLPprob nlp, int row, int col, const double *factor, int parsed, const int *type, const double *value);
/** Replaces or creates the formula at (row, col) from text. */
KRVN_API int KNLPchgccoef(KNLPprob nlp, int row, int col, const double *factor, const char *formula);
/** Reads the factor and formula text at (row, col); returns 1 when the text was truncated. */
KRVN_API int KNLPgetccoef(KNLPprob nlp, int row, int col, double *factor, char *buf, int maxbytes);
/** Reads the factor and formula at (row, col) as tokens (at most capacity written). */
KRVN_API int KNLPgetcoefformula(KNLPprob nlp, int row, int col, double *factor, int parsed, int capacity, int *ntokens, int *type, double *value);
/** Lists every position with formula pieces, row formulas as column -1000 (two-call protocol). */
KRVN_API int KNLPgetcoefs(KNLPprob nlp, int *n, int *rows, int *cols);
/** Deletes all pieces at the listed positions (a position without pieces is fine). */
KRVN_API int KNLPdelcoefs(KNLPprob nlp, int n, const int *rows, const int *cols);
/** Evaluates the coefficient at (row, col) at the current point. */
KRVN_API int KNLPevaluatecoef(KNLPprob nlp, int row, int col, double *value);
/** Evaluates a formula (ending at its End token) at the current point. */
KRVN_API int KNLPevaluateformula(KNLPprob nlp, int parsed, const int *type, const double *value, double *result);
/** Creates or changes the SLP record of a column; NULL items stay unchanged. penalty (>= 0):
 *  cost of a step beyond the column's step bound (none set: the bound is hard); damp in
 *  (0, 1]: share of each step the column takes; value and history: the current value and step
 *  history the next SLP solve starts from (used up by it); converged non-zero: the column's
 *  convergence test is taken as met (0 releases it). */
KRVN_API int KNLPchgvar(KNLPprob nlp, int col, const int *detrow, const double *initstepbound, const double *stepbound, const double *penalty, const double *damp, const double *initial, const double *value, const int *tolset, const int *history, const int *converged, const int *vartype);
/** Reads the SLP record of a column; NULL items are skipped. value: the current point;
 *  history and converged: as set, else as the last SLP solve ended. */
KRVN_API int KNLPgetvar(KNLPprob nlp, int col, int *detrow, double *initstepbound, double *stepbound, double *penalty, double *damp, double *initial, double *value, int *tolset, int *history, int *converged, int *vartype, int *delta, int *penaltydelta, int *updaterow, double *oldvalue);
/** Adds SLP variable records. */
KRVN_API int KNLPaddvars(KNLPprob nlp, int n, const int *colindex, const int *vartype, const int *detrow, const int *seqnum, const int *tolindex, const double *initvalue, const double *stepbound);
/** Replaces all SLP variable records. */
KRVN_API int KNLPloadvars(KNLPprob nlp, int n, const int *colindex, const int *vartype, const int *detrow, const int *seqnum, const int *tolindex, const double *initvalue, const double *stepbound);
/** Removes the SLP records of the listed columns (the columns stay). */
KRVN_API int KNLPdelvars(KNLPprob nlp, int n, const int *cols);
/** Adds tolerance sets of 9 values each. */
KRVN_API int KNLPaddtolsets(KNLPprob nlp, int nsets, const double *tol);
/** Replaces all tolerance sets. */
KRVN_API int KNLPloadtolsets(KNLPprob nlp, int nsets, const double *tol);
/** Changes one tolerance set and which of its entries are active. */
KRVN_API int KNLPchgtolset(KNLPprob nlp, int tolset, const int *status, const double *tols);
/** Reads one tolerance set and which of its entries are active. */
KRVN_API int KNLPgettolset(KNLPprob nlp, int tolset, int *status, double *tols);
/** Deletes tolerance sets; later sets are renumbered. */
KRVN_API int KNLPdeltolsets(KNLPprob nlp, int n, const int *idx);
/** Adds distribution factors of (column, row) pairs. */
KRVN_API int KNLPadddfs(KNLPprob nlp, int n, const int *cols, const int *rows, const double *values);
/** Replaces all distribution factors. */
KRVN_API int KNLPloaddfs(KNLPprob nlp, int n, const int *cols, const int *rows, const double *values);
/** Changes one distribution factor (NULL: back to 1). */
KRVN_API int KNLPchgdf(KNLPprob nlp, int col, int row, const double *value);
/** Reads one distribution factor. */
KRVN_API int KNLPgetdf(KNLPprob nlp, int col, int row, double *value);
/** Sets the nonlinear status bits of a row (NULL: 0). */
KRVN_API int KNLPchgrowstatus(KNLPprob nlp, int row, const int *status);
/** Reads the nonlinear status bits of a row. */
KRVN_API int KNLPgetrowstatus(KNLPprob nlp, int row, int *status);
/** Sets the nonlinear status bits of a row (NULL: 0). */
KRVN_API int KRVNslpchgrowstatus(KRVNprob prob, int row, const int *status);
/** Reads the nonlinear status bits of a row. */
KRVN_API int KRVNslpgetrowstatus(KRVNprob prob, int row, int *status);
/** Sets the penalty weight of a row (NULL: back to 1). */
KRVN_API int KNLPchgrowwt(KNLPprob nlp, int row, const double *weight);
/** Reads the penalty weight of a row. */
KRVN_API int KNLPgetrowwt(KNLPprob nlp, int row, double *weight);
/** Sets the penalty weight of a row (NULL: back to 1). */
KRVN_API int KRVNslpchgrowwt(KRVNprob prob, int row, const double *weight);
/** Reads the penalty weight of a row. */
KRVN_API int KRVNslpgetrowwt(KRVNprob prob, int row, double *weight);
/** Sets the finite-difference step type and value of columns (KRVN_DELTA_*). */
KRVN_API int KNLPchgdeltatype(KNLPprob nlp, int n, const int *cols, const int *types, const double *values);
/** Sets the number of Newton steps used when cascading a column. */
KRVN_API int KNLPchgcascadenlimit(KNLPprob nlp, int col, int limit);
/** Sets the number of Newton steps used when cascading a column. */
KRVN_API int KRVNslpchgcascadenlimit(KRVNprob prob, int col, int limit);
/** Fills a tagged value with one item (KRVN_COLINFO_*) of a column's nonlinear information. */
KRVN_API int KNLPgetcolinfo(KNLPprob nlp, int type, int col, KRVNalltype *info);
/** Fills a tagged value with one item (KRVN_ROWINFO_*) of a row's nonlinear information. */
KRVN_API int KNLPgetrowinfo(KNLPprob nlp, int type, int row, KRVNalltype *info);
/** Fills a tagged value with one item (KRVN_COLINFO_*) of a column's nonlinear information. */
KRVN_API int KRVNslpgetcolinfo(KRVNprob prob, int type, int col, KRVNalltype *info);
/** Fills a tagged value with one item (KRVN_ROWINFO_*) of a row's nonlinear information. */
KRVN_API int KRVNslpgetrowinfo(KRVNprob prob, int type, int row, KRVNalltype *info);
/** Vectors of the last SLP solution in the sizes before augmentation. */
KRVN_API int KNLPgetslpsol(KNLPprob nlp, double *x, double *slack, double *duals, double *djs);
/** Fixes the penalty error columns of the augmented problem at 0 (*status 1 when one of them
 *  was not 0); they stay fixed in the next SLP solve, whose linearised rows must then be met
 *  exactly. Needs the augmented problem (code 2 otherwise). */
KRVN_API int KNLPfixpenalties(KNLPprob nlp, int *status);
/** Fixes the penalty error columns of the augmented problem at 0. */
KRVN_API int KRVNslpfixpenalties(KRVNprob prob, int *status);
/** Builds the augmented problem at the current point. */
KRVN_API int KNLPconstruct(KNLPprob nlp);
/** Builds the augmented problem at the current point. */
KRVN_API int KRVNslpconstruct(KRVNprob prob);
/** Removes the augmented problem. */
KRVN_API int KNLPunconstruct(KNLPprob nlp);
/** Removes the augmented problem. */
KRVN_API int KRVNslpunconstruct(KRVNprob prob);
/** Re-linearises the augmented problem at the current point. */
KRVN_API int KNLPupdatelinearization(KNLPprob nlp);
/** Re-linearises the augmented problem at the current point. */
KRVN_API int KRVNslpupdatelinearization(KRVNprob prob);
/** Resets the SLP iteration counters, step bounds and penalties. */
KRVN_API int KNLPreinitialize(KNLPprob nlp);
/** Resets the SLP iteration counters, step bounds and penalties. */
KRVN_API int KRVNslpreinitialize(KRVNprob prob);
/** Recomputes each determined column from its determining row at the current point. */
KRVN_API int KNLPcascade(KNLPprob nlp);
/** Recomputes each determined column from its determining row at the current point. */
KRVN_API int KRVNslpcascade(KRVNprob prob);
/** Orders the determined columns by their determining rows. */
KRVN_API int KNLPcascadeorder(KNLPprob nlp);
/** Orders the determined columns by their determining rows. */
KRVN_API int KRVNslpcascadeorder(KRVNprob prob);
/** Applies the nonlinear presolve. */
KRVN_API int KNLPpresolve(KNLPprob nlp);
/** Undoes the nonlinear presolve. */
KRVN_API int KNLPpostsolve(KNLPprob nlp);
/** SLP scaling: the SLP applies none; writes an information line saying so. */
KRVN_API int KNLPscaling(KNLPprob nlp);
/** Makes the current point the initial values of the next nonlinear solve. */
KRVN_API int KNLPsetcurrentiv(KNLPprob nlp);
/** Prints the memory use of the nonlinear store. */
KRVN_API int KNLPprintmemory(KNLPprob nlp);
/** Prints the counts of formula evaluation errors. */
KRVN_API int KNLPprintevalinfo(KNLPprob nlp);
/** Reports value, slack and linearisation error of every nonlinear row at the current point. */
KRVN_API int KNLPvalidate(KNLPprob nlp);
/** Reports value, slack and linearisation error of one row at the current point. */
KRVN_API int KNLPvalidaterow(KNLPprob nlp, int row);
/** Checks the KKT conditions at the current point with the last multipliers. */
KRVN_API int KNLPvalidatekkt(KNLPprob nlp, int mode, int respectbasis, int updatemult, double violtarget);
/** Sum of infeasibilities, scaled sum and objective value at x. */
KRVN_API int KNLPvalidatevector(KNLPprob nlp, const double *x, double *suminf, double *sumscaledinf, double *objval);
/** Registers a user function (func: KNLPuserfunc_value or KNLPuserfunc_deriv) and returns its
 *  index. */
KRVN_API int KNLPadduserfunction(KNLPprob nlp, const char *name, int functype, int nargs, int nreturns, int options, void *func, void *userdata, int *index);
/** Marks the user-function evaluation in progress as failed. */
KRVN_API int KNLPsetfunctionerror(KNLPprob nlp);
/** Sets the finite-difference step type and value of columns (KRVN_DELTA_*). */
KRVN_API int KRVNslpchgdeltatype_witharraysizes(KRVNprob prob, int n, const int *varind, int64_t nvarind, const int *deltatypes, int64_t ndeltatypes, const double *values, int64_t nvalues);
/** Sets the determining row of each listed column (-1: none). */
KRVN_API int KRVNslpsetdetrow_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const int *rowind, int64_t nrowind);
/** Sets the initial step bounds of the listed columns (0: none). */
KRVN_API int KRVNslpsetinitstepbounds_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind, const double *initial, int64_t ninitial);

/* ============================================================================================== */
/* Multistart                                                                                     */
/* ============================================================================================== */
/* The pool belongs to the problem until cleared. While it holds jobs, KRVNoptimize,
 * KRVNlpoptimize, KRVNmipoptimize and KRVNnlpoptimize solve each job on a copy of the problem
 * (model, nonlinear data, controls, callback registrations; then the job's initial values and
 * control settings) instead of the problem itself: msjobstart (status 1 skips the job, 2 ends
 * the search), the copy's solve with its own events, msjobend (1 disregards the result, 2 ends
 * the search). The best feasible objective wins (a later job only when better by more than a
 * relative 1e-7); its results become the problem's and mswinner fires. With control threads
 * > 1 and no user functions, up to `threads` jobs are solved side by side: the msjobstart
 * events of such a batch fire first, in job order, on the solving thread, then the solves run,
 * then the msjobend events fire in job order. A stop request on the problem or on a job's
 * handles, or a non-zero callback return, ends the whole search (STOPPED; the best job so far
 * is installed). A job whose solve fails makes the solve fail with its error.
 * Presets: random values are uniform within the column's bounds ([-100, 100] on an infinite
 * side) from the seed of control randomseed; 1 and 4 vary the columns of nonlinear terms
 * (all columns when there are none); 2 draws one Latin-hypercube point per job; 3 and 4 vary
 * knlp_stepbound, knlp_penalty and defaultalg (at most 35 jobs). Custom presets keep the given
 * columns' values in every job and vary the others; their control variations replace given
 * settings of the same controls. A job given columns without values draws random values for
 * them. Descriptions: the given text (with " <k>" for the k-th job of a preset), else
 * "job<number>". The pool holds at most 100000 jobs; it cannot change while it runs. */

/** Adds up to maxjobs generated multistart jobs (KRVN_MSPRESET_*) sharing data. */
KRVN_API int KRVNmsaddpreset(KRVNprob prob, const char *description, int preset, int maxjobs, void *data);
/** Empties the multistart pool. */
KRVN_API int KRVNmsclear(KRVNprob prob);
/** Adds a multistart job (n -1: no initial point). */
KRVN_API int KNLPmsaddjob(KNLPprob nlp, const char *description, int n, const int *ivcols, const double *ivvals, int nint, const int *intids, const int *intvals, int ndbl, const int *dblids, const double *dblvals, void *jobdata);
/** Adds up to maxjobs generated multistart jobs sharing jobdata. */
KRVN_API int KNLPmsaddpreset(KNLPprob nlp, const char *description, int preset, int maxjobs, void *jobdata);
/** Adds generated multistart jobs on top of the given base settings (n -1: no initial point). */
KRVN_API int KNLPmsaddcustompreset(KNLPprob nlp, const char *description, int preset, int maxjobs, int n, const int *ivcols, const double *ivvals, int nint, const int *intids, const int *intvals, int ndbl, const int *dblids, const double *dblvals, void *jobdata);
/** Empties the multistart pool. */
KRVN_API int KNLPmsclear(KNLPprob nlp);
/** Adds generated multistart jobs on top of the given base settings. */
KRVN_API int KRVNmsaddcustompreset_witharraysizes(KRVNprob prob, const char *description, int preset, int maxjobs, int ncols, const int *colind, int64_t ncolind, const double *initial, int64_t ninitial, int nint, const int *intids, int64_t nintids, const int *intvals, int64_t nintvals, int ndbl, const int *dblids, int64_t ndblids, const double *dblvals, int64_t ndblvals, void *data);
/** Adds a multistart job: initial values and control settings for one solve of a copy. */
KRVN_API int KRVNmsaddjob_witharraysizes(KRVNprob prob, const char *description, int ncols, const int *colind, int64_t ncolind, const double *initial, int64_t ninitial, int nint, const int *intids, int64_t nintids, const int *intvals, int64_t nintvals, int ndbl, const int *dblids, int64_t ndblids, const double *dblvals, int64_t ndblvals, void *data);

/* ============================================================================================== */
/* Files                                                                                          */
/* ============================================================================================== */

/** Replaces the problem by the content of a problem file (MPS or LP text). */
KRVN_API int KRVNreadprob(KRVNprob prob, const char *filename, const char *flags);
/** Writes the problem, formulas included, as a problem file. */
KRVN_API int KRVNwriteprob(KRVNprob prob, const char *filename, const char *flags);
/** Writes the problem of the pair as a problem file. */
KRVN_API int KNLPwriteprob(KNLPprob nlp, const char *filename, const char *flags);
/** Saves a snapshot of the problem: a "KRVN-SAVE 2" line, the problem file, then the sections
 *  CONTROLS (non-default values), DIRECTIVES (the items of a directive file), SECUREVECS,
 *  SCALING, MIPSTARTS (the starts waiting for the next MIP solve), CUTPOOL (stored and managed
 *  cuts), SOLUTION (statuses and vectors of the last solve, while they describe the problem)
 *  and BASIS (the warm start of the next LP solve), and END. Sections are keyword lines in
 *  column 1 with indented data lines. "" saves as <problem name>.sav, a name without an
 *  extension gets ".sav". Formulas that use user functions cannot be saved (code 5). */
KRVN_API int KRVNsaveas(KRVNprob prob, const char *filename);
/** Restores a snapshot written by KRVNsaveas from <probname>.sav ("" = the problem's name):
 *  problem, nonlinear content, controls, MIP starts, cut pool (new handles), and the saved
 *  solution and basis in place of the last solve's results (none when the file holds none);
 *  callbacks stay. Version 1 files are read too. All or nothing; unknown sections are refused
 *  (code 3). No flags are defined. */
KRVN_API int KRVNrestore(KRVNprob prob, const char *probname, const char *flags);
/** Writes the solution as CSV. */
KRVN_API int KRVNwritesol(KRVNprob prob, const char *filename, const char *flags);
/** Writes a printable solution report. */
KRVN_API int KRVNwriteprtsol(KRVNprob prob, const char *filename, const char *flags);
/** Writes the solution as a text solution file. */
KRVN_API int KRVNwriteslxsol(KRVNprob prob, const char *filename, const char *flags);
/** Writes the SLP solution as a text solution file. */
KRVN_API int KNLPwriteslxsol(KNLPprob nlp, const char *filename, const char *flags);
/** Reads a text solution file as a MIP start or as the LP solution. */
KRVN_API int KRVNreadslxsol(KRVNprob prob, const char *filename, const char *flags);
/** Writes the solution vectors to a binary file. */
KRVN_API int KRVNwritebinsol(KRVNprob prob, const char *filename, const char *flags);
/** Reads solution vectors written by KRVNwritebinsol. */
KRVN_API int KRVNreadbinsol(KRVNprob prob, const char *filename, const char *flags);
/** Writes the basis to a file. */
KRVN_API int KRVNwritebasis(KRVNprob prob, const char *filename, const char *flags);
/** Reads a basis file and installs it. */
KRVN_API int KRVNreadbasis(KRVNprob prob, const char *filename, const char *flags);
/** Writes the branching directives to a file ("" or NULL: <problem name>.dir), one item a line:
 *  "PR <entity> <priority>", "UP <entity>", "DN <entity>", "PU <entity> <value>",
 *  "PD <entity> <value>"; entity = column name or "SET:<set name>", percent-encoded ("%%<k+1>"
 *  when the name does not find the entity); '#' starts a comment line. */
KRVN_API int KRVNwritedirs(KRVNprob prob, const char *filename);
/** Reads a directive file; the items of an entity replace its directive as KRVNloaddirs does.
 *  All or nothing. */
KRVN_API int KRVNreaddirs(KRVNprob prob, const char *filename);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* clang-format on */

#endif /* KRVN_H */
