export { SchedulePicker, MonthGrid, useDayAt } from "./screen/schedule_picker";
export { ScheduledList, ScheduledFileLine } from "./screen/scheduled_list";
export * from "./parts/time";
export { ScheduledButton, scheduledNotice, mayScheduleIn } from "./screen/scheduled_button";
export { subscribeScheduled } from "./events";
