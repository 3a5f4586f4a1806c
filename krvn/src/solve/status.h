// Status codes reported by a solve. The values are the public enumeration values
// (SolveStatus, SolStatus, LPStatus, MIPStatus, StopType, OptimizeType) and are stored
// unchanged in the status attributes.
#pragma once

namespace krvn {

enum SolveStatusCode : int {
    kSolveUnstarted = 0,
    kSolveStopped = 1,
    kSolveFailed = 2,
    kSolveCompleted = 3,
};

// Also the availability status of solution vectors: 1 and 2 mean "available".
enum SolStatusCode : int {
    kSolNotFound = 0,
    kSolOptimal = 1,
    kSolFeasible = 2,
    kSolInfeasible = 3,
    kSolUnbounded = 4,
};

enum LpStatusCode : int {
    kLpUnstarted = 0,
    kLpOptimal = 1,
    kLpInfeas = 2,
    kLpCutoff = 3,
    kLpUnfinished = 4,
    kLpUnbounded = 5,
    kLpCutoffInDual = 6,
    kLpUnsolved = 7,
    kLpNonconvex = 8,
};

enum MipStatusCode : int {
    kMipNotLoaded = 0,
    kMipLpNotOptimal = 1,
    kMipLpOptimal = 2,
    kMipNoSolFound = 3,
    kMipSolution = 4,
    kMipInfeas = 5,
    kMipOptimal = 6,
    kMipUnbounded = 7,
};

enum StopTypeCode : int {
    kStopNone = 0,
    kStopTimeLimit = 1,
    kStopCtrlC = 2,
    kStopNodeLimit = 3,
    kStopIterLimit = 4,
    kStopMipGap = 5,
    kStopSolLimit = 6,
    kStopCallbackFailure = 7,
    kStopMemoryError = 8,
    kStopUser = 9,
};

enum OptimizeTypeCode : int {
    kOptimizeNone = -1,
    kOptimizeLp = 0,
    kOptimizeMip = 1,
    kOptimizeNlp = 2,
};

// Basis status of a column or row.
//   columns: 0 at lower bound, 1 basic, 2 at upper bound, 3 free nonbasic (superbasic);
//   rows:    the same, read on the row activity: 0 activity at its lower limit
//            (rhs of a 'G' or 'E' row, rhs - range of an 'R' row), 2 at its upper limit
//            (rhs of an 'L', 'E' or 'R' row), 1 basic, 3 free row nonbasic.
enum BasisStatusCode : int {
    kBasisLower = 0,
    kBasisBasic = 1,
    kBasisUpper = 2,
    kBasisSuperbasic = 3,
};

}  // namespace krvn
